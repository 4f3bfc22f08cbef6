/*
 * Shows a date range as four combo boxes, a week and a year for each end, and turns a choice in
 * them back into a new start or end. reloadData fills the boxes from the controller and keeps the
 * date lists behind them, so a box's index can be looked up in the matching list. Choosing a year
 * goes on to its first listed week, so an accepted choice reaches the controller as a Monday and
 * is then committed.
 */
#include "desktop/modules/analysis/date_week_popover_view.h"

#include "common/framework/utilities/dates/calendar_extensions.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

using platform::Date;

// The quoted 'Week of' in the pattern is literal text: the Monday January 6 reads "Week of Jan 6".
TVKWeekPopoverView::TVKWeekPopoverView(TVKWeeklyPopoverViewController& controller, QWidget* parent)
    : TVKDatePopoverView(controller, parent),
      m_yearFormat(platform::DateFormatter::withFormat(tr("yyyy"), tvk_pacificUSTimeZone())),
      m_weekFormat(platform::DateFormatter::withFormat(tr("'Week of' MMM d"), tvk_pacificUSTimeZone())) {
    setAccessibleName(tr("Weeks"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    m_fromYear = makePopUp(tr("From Year"));
    m_fromWeek = makePopUp(tr("From Week"));
    m_toYear = makePopUp(tr("To Year"));
    m_toWeek = makePopUp(tr("To Week"));
    for (QComboBox* year : {m_fromYear, m_toYear}) year->setMinimumContentsLength(4);
    for (QComboBox* week : {m_fromWeek, m_toWeek}) week->setMinimumContentsLength(15);
    grid->addWidget(makeLabel(tr("From")), 0, 0);
    grid->addWidget(m_fromWeek, 0, 1);
    grid->addWidget(m_fromYear, 0, 2);
    grid->addWidget(makeLabel(tr("To")), 1, 0);
    grid->addWidget(m_toWeek, 1, 1);
    grid->addWidget(m_toYear, 1, 2);
    connect(m_fromYear, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_reloading) setSelectedFromYear(i);
    });
    connect(m_fromWeek, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_reloading) setSelectedFromWeek(i);
    });
    connect(m_toYear, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_reloading) setSelectedToYear(i);
    });
    connect(m_toWeek, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_reloading) setSelectedToWeek(i);
    });
    // Comes last because it fills all four boxes. The handlers are already connected by then, and
    // m_reloading keeps them quiet.
    reloadData();
}

TVKWeeklyPopoverViewController& TVKWeekPopoverView::weeks() const {
    // The downcast rests on the constructor, which takes a weekly controller and passes it to the
    // base.
    return static_cast<TVKWeeklyPopoverViewController&>(controller());
}

void TVKWeekPopoverView::fillWeeks(QComboBox* popUp, QList<Date>& list, const Date& monday) {
    list = monday ? weeks().weeksOfYear(yearOf(monday)) : QList<Date>();
    fillPopUp(popUp, titles(list, m_weekFormat), indexOf(list, monday));
}

void TVKWeekPopoverView::reloadData() {
    // Refilling a combo box moves its current index and emits the same signal as a person's
    // choice; the flag stops that from writing dates back.
    m_reloading = true;
    m_years = controller().yearsInBounds();
    const QStringList years = titles(m_years, m_yearFormat);
    // The start is listed under its own year, the end under the year of its week's Monday.
    const Date start = controller().startDate();
    fillPopUp(m_fromYear, years, indexOf(m_years, yearOf(start)));
    m_fromWeeks = start ? weeks().weeksOfYear(yearOf(start)) : QList<Date>();
    fillPopUp(m_fromWeek, titles(m_fromWeeks, m_weekFormat), indexOf(m_fromWeeks, weeks().beginningOfWeek(start)));
    // An end on Sunday, January 5, 2025 has its Monday on December 30, 2024, so the To boxes look
    // for it under 2024.
    const Date endMonday = weeks().beginningOfWeek(controller().endDate());
    fillPopUp(m_toYear, years, indexOf(m_years, yearOf(endMonday)));
    fillWeeks(m_toWeek, m_toWeeks, endMonday);
    m_reloading = false;
}

void TVKWeekPopoverView::setSelectedFromYear(int index) {
    // A combo box reports -1 when nothing is current.
    if (index < 0 || index >= m_years.size()) return;
    m_fromWeeks = weeks().weeksOfYear(m_years[index]);
    // For 2025 this is the week of January 6, its first Monday, unless the bounds leave that out.
    setSelectedFromWeek(0);
}

void TVKWeekPopoverView::setSelectedFromWeek(int index) {
    if (index < 0 || index >= m_fromWeeks.size()) return;
    controller().setStartDate(m_fromWeeks[index]);  // drags an earlier end along
    commitChange();
}

void TVKWeekPopoverView::setSelectedToYear(int index) {
    if (index < 0 || index >= m_years.size()) return;
    m_toWeeks = weeks().weeksOfYear(m_years[index]);
    setSelectedToWeek(0);
}

void TVKWeekPopoverView::setSelectedToWeek(int index) {
    if (index < 0 || index >= m_toWeeks.size()) return;
    controller().setEndDate(m_toWeeks[index]);
    commitChange();
}
