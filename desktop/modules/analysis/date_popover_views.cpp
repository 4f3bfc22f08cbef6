/*
 * Provides the base for the date pop-over views, the month and year views, and the functions that
 * pick a view for a controller and show it. Each pop-up is filled from a list of dates in the same
 * order, so a chosen index leads straight back to a date. A choice sets one end on the controller
 * and then runs commitChange(), which ends by refilling the pop-ups from the controller. The
 * refill runs under m_reloading, so its own index changes are ignored.
 */
#include "desktop/modules/analysis/date_popover_views.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "desktop/kit/popover.h"
#include "desktop/modules/analysis/date_day_popover_view.h"
#include "desktop/modules/analysis/date_week_popover_view.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

using platform::Date;

namespace {

// Titles are written in the user's locale; the dates are Pacific days (see date_popover_controller.h).
platform::DateFormatter formatter(const QString& pattern) {
    // The zone is fixed because a date at Pacific midnight can fall on another day elsewhere: 1
    // January there is still 31 December in Honolulu, and the year title would be one too low.
    return platform::DateFormatter::withFormat(pattern, tvk_pacificUSTimeZone());
}

}  // namespace

// --- Base ---

TVKDatePopoverView::TVKDatePopoverView(TVKDatePopoverViewController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {}

// The dates are normalized before the callback sees them. The reload comes last so that the
// widgets show what the controller kept, which may differ from the choice after clamping or after
// the other end was dragged along.
void TVKDatePopoverView::commitChange() {
    m_controller.updateDates();
    m_controller.reportChange();
    reloadData();
}

// Finds exact matches only, so the date must first be brought to the same start of day as the
// list's entries. The result -1, for a null or unlisted date, clears the pop-up's choice.
int TVKDatePopoverView::indexOf(const QList<Date>& list, const Date& date) { return date ? int(list.indexOf(date)) : -1; }

QComboBox* TVKDatePopoverView::makePopUp(const QString& accessibleName) {
    auto* popUp = new QComboBox;
    popUp->setAccessibleName(accessibleName);
    // The width follows the minimum contents length set by each view, so it does not jump when the
    // titles change.
    popUp->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return popUp;
}

// The items are replaced only when the titles differ, which spares an unchanged list a rebuild.
// Clearing, adding and selecting can all emit currentIndexChanged, so callers need m_reloading
// set.
void TVKDatePopoverView::fillPopUp(QComboBox* popUp, const QStringList& titles, int selected) {
    QStringList shown;
    for (int i = 0; i < popUp->count(); ++i) shown << popUp->itemText(i);
    if (shown != titles) {
        popUp->clear();
        popUp->addItems(titles);
    }
    popUp->setCurrentIndex(selected);
}

QLabel* TVKDatePopoverView::makeLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QStringList TVKDatePopoverView::titles(const QList<Date>& dates, const platform::DateFormatter& formatter) const {
    QStringList out;
    out.reserve(dates.size());
    for (const Date& date : dates) out << formatter.stringFromDate(date);
    return out;
}

// Gives the form in which yearsInBounds() lists years: 15 May 2023 becomes 1 January 2023 at the
// start of the day, ready for indexOf().
Date TVKDatePopoverView::yearOf(const Date& date) const {
    if (!date) return Date();
    const auto& c = m_controller.calendar();
    return tvk_dateForStartOfDayWithDate(c, kxf_beginningOfYearWithCalendar(date, c));
}

// --- Month ---

TVKMonthPopoverView::TVKMonthPopoverView(TVKMonthlyPopoverViewController& controller, QWidget* parent)
    : TVKDatePopoverView(controller, parent), m_yearFormat(formatter(tr("yyyy"))), m_monthFormat(formatter(tr("MMMM"))) {
    setAccessibleName(tr("Months"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    // A controller without To months gets one row with plain labels. The To pop-ups are then not
    // made, which is why the code below tests m_toYear before using them.
    const bool single = controller.doesNotSupportToMonths();
    m_fromYear = makePopUp(single ? tr("Year") : tr("From Year"));
    m_fromMonth = makePopUp(single ? tr("Month") : tr("From Month"));
    m_fromYear->setMinimumContentsLength(4);
    m_fromMonth->setMinimumContentsLength(10);
    grid->addWidget(makeLabel(single ? tr("Month") : tr("From")), 0, 0);
    grid->addWidget(m_fromMonth, 0, 1);
    grid->addWidget(m_fromYear, 0, 2);
    connect(m_fromYear, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_reloading) setSelectedFromYear(i);
    });
    connect(m_fromMonth, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_reloading) setSelectedFromMonth(i);
    });
    if (!single) {
        m_toYear = makePopUp(tr("To Year"));
        m_toMonth = makePopUp(tr("To Month"));
        m_toYear->setMinimumContentsLength(4);
        m_toMonth->setMinimumContentsLength(10);
        grid->addWidget(makeLabel(tr("To")), 1, 0);
        grid->addWidget(m_toMonth, 1, 1);
        grid->addWidget(m_toYear, 1, 2);
        connect(m_toYear, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (!m_reloading) setSelectedToYear(i);
        });
        connect(m_toMonth, &QComboBox::currentIndexChanged, this, [this](int i) {
            if (!m_reloading) setSelectedToMonth(i);
        });
    }
    // Comes after the pop-ups are made, since it fills them, and after the connections, whose
    // handlers stay quiet while m_reloading is set.
    reloadData();
}

TVKMonthlyPopoverViewController& TVKMonthPopoverView::months() const {
    return static_cast<TVKMonthlyPopoverViewController&>(controller());
}

// Replaces the caller's list along with the titles, so that the setters index the same months the
// user sees. The selected date is taken back to the start of its month: 15 May looks up 1 May. A
// null year empties both the list and the pop-up.
void TVKMonthPopoverView::fillMonths(QComboBox* popUp, QList<Date>& list, const Date& year, const Date& selected) {
    list = year ? months().monthsOfYear(year) : QList<Date>();
    const auto& c = controller().calendar();
    const Date first = selected ? tvk_dateForStartOfDayWithDate(c, kxf_beginningOfMonthWithCalendar(selected, c)) : Date();
    fillPopUp(popUp, titles(list, m_monthFormat), indexOf(list, first));
}

// The month lists depend on the year of each end, so each is rebuilt from the controller's dates
// rather than from the year pop-up's choice.
void TVKMonthPopoverView::reloadData() {
    m_reloading = true;
    m_years = controller().yearsInBounds();
    const QStringList years = titles(m_years, m_yearFormat);
    const Date start = controller().startDate();
    fillPopUp(m_fromYear, years, indexOf(m_years, yearOf(start)));
    fillMonths(m_fromMonth, m_fromMonths, yearOf(start), start);
    if (m_toYear) {
        const Date end = controller().endDate();
        fillPopUp(m_toYear, years, indexOf(m_years, yearOf(end)));
        fillMonths(m_toMonth, m_toMonths, yearOf(end), end);
    }
    m_reloading = false;
}

// Choosing a year also chooses the first month listed for it. The month list has to be replaced
// first because setSelectedFromMonth() reads its date from there; if the new list is empty, the
// range stays as it was.
void TVKMonthPopoverView::setSelectedFromYear(int index) {
    if (index < 0 || index >= m_years.size()) return;
    m_fromMonths = months().monthsOfYear(m_years[index]);
    setSelectedFromMonth(0);
}

void TVKMonthPopoverView::setSelectedFromMonth(int index) {
    if (index < 0 || index >= m_fromMonths.size()) return;
    controller().setStartDate(m_fromMonths[index]);  // drags an earlier end along
    commitChange();
}

// Also takes the first listed month, not the month chosen before. If that falls before the start,
// the start is pulled back with it.
void TVKMonthPopoverView::setSelectedToYear(int index) {
    if (!m_toYear || index < 0 || index >= m_years.size()) return;
    m_toMonths = months().monthsOfYear(m_years[index]);
    setSelectedToMonth(0);
}

void TVKMonthPopoverView::setSelectedToMonth(int index) {
    if (!m_toYear || index < 0 || index >= m_toMonths.size()) return;
    // With a range from May to July, choosing March as the To month moves the start to March as
    // well. commitChange() then normalizes this date as the end of the range, not as a start.
    controller().setEndDate(m_toMonths[index]);
    commitChange();
}

// --- Year ---

TVKYearPopoverView::TVKYearPopoverView(TVKYearlyPopoverViewController& controller, QWidget* parent)
    : TVKDatePopoverView(controller, parent), m_yearFormat(formatter(tr("yyyy"))) {
    setAccessibleName(tr("Years"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    m_fromYear = makePopUp(tr("From Year"));
    m_toYear = makePopUp(tr("To Year"));
    m_fromYear->setMinimumContentsLength(6);
    m_toYear->setMinimumContentsLength(6);
    grid->addWidget(makeLabel(tr("From")), 0, 0);
    grid->addWidget(m_fromYear, 0, 1);
    grid->addWidget(makeLabel(tr("To")), 1, 0);
    grid->addWidget(m_toYear, 1, 1);
    connect(m_fromYear, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_reloading) setSelectedFromYearIndex(i);
    });
    connect(m_toYear, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_reloading) setSelectedToYearIndex(i);
    });
    reloadData();
}

// Both pop-ups share one list of years, so an index means the same year in either of them.
void TVKYearPopoverView::reloadData() {
    m_reloading = true;
    m_years = controller().yearsInBounds();
    const QStringList years = titles(m_years, m_yearFormat);
    fillPopUp(m_fromYear, years, indexOf(m_years, yearOf(controller().startDate())));
    fillPopUp(m_toYear, years, indexOf(m_years, yearOf(controller().endDate())));
    m_reloading = false;
}

// A year after the current end takes the end along: with 2020 to 2021, choosing 2023 gives 2023
// for both.
void TVKYearPopoverView::setSelectedFromYearIndex(int index) {
    if (index < 0 || index >= m_years.size()) return;
    controller().setStartDate(m_years[index]);
    commitChange();
}

// The list holds 1 January of each year, so the date set here is only a day within the chosen
// year. The updateDates() call inside commitChange() passes it to normalizeDate() as an end date.
void TVKYearPopoverView::setSelectedToYearIndex(int index) {
    if (index < 0 || index >= m_years.size()) return;
    controller().setEndDate(m_years[index]);
    commitChange();
}

// --- Making and showing ---

TVKDatePopoverView* makeDatePopoverView(TVKDatePopoverViewController& controller, QWidget* parent) {
    // The controller's run-time class decides the view. A controller of none of the four unit
    // classes gets null, which showDatePopoverWithControl() passes on to its caller.
    if (auto* days = dynamic_cast<TVKDailyPopoverViewController*>(&controller)) return new TVKDayPopoverView(*days, parent);
    if (auto* weeks = dynamic_cast<TVKWeeklyPopoverViewController*>(&controller)) return new TVKWeekPopoverView(*weeks, parent);
    if (auto* months = dynamic_cast<TVKMonthlyPopoverViewController*>(&controller))
        return new TVKMonthPopoverView(*months, parent);
    if (auto* years = dynamic_cast<TVKYearlyPopoverViewController*>(&controller)) return new TVKYearPopoverView(*years, parent);
    return nullptr;
}

// Returns null without a control or a matching view. The view works on the controller by
// reference, so the controller must outlive the pop-over.
TVKPopover* showDatePopoverWithControl(TVKDatePopoverViewController& controller, QWidget* control, bool asPopup) {
    if (!control) return nullptr;
    TVKDatePopoverView* view = makeDatePopoverView(controller);
    // Tested before the pop-over is made, so that nothing is left behind when there is no view.
    if (!view) return nullptr;
    auto* popover = new TVKPopover(control->window(), asPopup);
    popover->setAccessibleName(view->accessibleName());
    popover->setContentWidget(view);
    // The view fills itself in its constructor, so its size hint already takes the contents into
    // account.
    popover->setContentSize(view->sizeHint());
    // The pop-over deletes itself once closed, so a caller must not use the returned pointer after
    // that.
    QObject::connect(popover, &TVKPopover::closed, popover, &QObject::deleteLater);
    popover->showRelativeToRect(control->rect().translated(-2, 0), control, Qt::BottomEdge);
    return popover;
}
