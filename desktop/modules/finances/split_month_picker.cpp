#include "desktop/modules/finances/split_month_picker.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "desktop/kit/popover.h"
#include "platform/foundation/date_formatter.h"

#include <QComboBox>
#include <QHBoxLayout>

using platform::Date;

namespace {
QString format(const Date& date, const char* pattern) {
    return platform::DateFormatter::withFormat(QString::fromLatin1(pattern), tvk_pacificUSTimeZone())
        .stringFromDate(date);
}
}  // namespace

TVKSplitMonthPicker::TVKSplitMonthPicker(const Date& minDate, const Date& maxDate, const Date& start, QObject* parent)
    : QObject(parent), m_range(start, start, minDate, maxDate) {
    m_range.setStartDate(start);
    m_range.updateDates();
    syncSelection();
}

TVKSplitMonthPicker::~TVKSplitMonthPicker() {
    if (m_popover) delete m_popover.data();
    else if (m_view && !m_view->parent()) delete m_view.data();
}

TVKPopover* TVKSplitMonthPicker::popover() const { return m_popover; }

QList<Date> TVKSplitMonthPicker::years() const {
    const platform::Calendar& c = m_range.calendar();
    const Date first = m_range.minDate() ? m_range.minDate() : m_range.startDate();
    const Date last = m_range.maxDate() ? m_range.maxDate() : m_range.startDate();
    return tvk_arrayOfYearsWithStartDate(c, kxf_beginningOfYearWithCalendar(first, c),
                                         kxf_beginningOfYearWithCalendar(last, c))
        .value_or(QList<Date>());
}

QList<Date> TVKSplitMonthPicker::monthsOfSelectedYear() const {
    const QList<Date> all = years();
    if (m_year < 0 || m_year >= all.size()) return {};
    const platform::Calendar& c = m_range.calendar();
    Date from = all[m_year];
    Date to = kxf_beginningOfMonthWithCalendar(kxf_endOfYearWithCalendar(from, c), c);
    const Date min = m_range.minDate() ? m_range.normalizeDate(m_range.minDate(), true) : Date();
    const Date max = m_range.maxDate() ? m_range.normalizeDate(m_range.maxDate(), true) : Date();
    if (min && kxf_before(from, min)) from = min;
    if (max && kxf_after(to, max)) to = max;
    if (kxf_after(from, to)) return {};
    return tvk_arrayOfMonthsWithStartDate(c, from, to).value_or(QList<Date>());
}

QStringList TVKSplitMonthPicker::yearTitles() const {
    QStringList out;
    for (const Date& year : years()) out << format(year, "yyyy");
    return out;
}

QStringList TVKSplitMonthPicker::monthTitles() const {
    QStringList out;
    for (const Date& month : monthsOfSelectedYear()) out << format(month, "MMMM");
    return out;
}

void TVKSplitMonthPicker::syncSelection() {
    const Date start = m_range.startDate();
    const QList<Date> all = years();
    m_year = 0;
    for (int i = 0; i < all.size(); ++i)
        if (!kxf_after(all[i], start)) m_year = i;
    const QList<Date> months = monthsOfSelectedYear();
    m_month = 0;
    for (int i = 0; i < months.size(); ++i)
        if (!kxf_after(months[i], start)) m_month = i;
}

void TVKSplitMonthPicker::selectYear(int index) {
    if (index < 0 || index >= years().size()) return;
    m_year = index;
    selectMonth(0);
}

void TVKSplitMonthPicker::selectMonth(int index) {
    const QList<Date> months = monthsOfSelectedYear();
    if (index < 0 || index >= months.size()) return;
    m_month = index;
    m_range.setStartDate(months[index]);
    m_range.setEndDate(m_range.startDate());
    m_range.updateDates();
    refreshView();
    if (m_onChange) m_onChange(m_range.startDate());
}

QWidget* TVKSplitMonthPicker::view() {
    if (!m_view) {
        m_view = new QWidget;
        m_view->setAccessibleName(tr("Start Month"));
        auto* row = new QHBoxLayout(m_view);
        row->setContentsMargins(10, 10, 10, 10);
        m_monthBox = new QComboBox;
        m_monthBox->setAccessibleName(tr("Month"));
        m_monthBox->setMinimumContentsLength(9);
        m_yearBox = new QComboBox;
        m_yearBox->setAccessibleName(tr("Year"));
        row->addWidget(m_monthBox, 1);
        row->addWidget(m_yearBox);
        connect(m_monthBox, &QComboBox::activated, this, [this](int i) { selectMonth(i); });
        connect(m_yearBox, &QComboBox::activated, this, [this](int i) { selectYear(i); });
        refreshView();
    }
    return m_view;
}

void TVKSplitMonthPicker::refreshView() {
    if (!m_view) return;
    m_filling = true;
    m_yearBox->clear();
    m_yearBox->addItems(yearTitles());
    m_yearBox->setCurrentIndex(m_year);
    m_monthBox->clear();
    m_monthBox->addItems(monthTitles());
    m_monthBox->setCurrentIndex(m_month);
    m_filling = false;
}

void TVKSplitMonthPicker::showAt(QWidget* control) {
    if (!m_popover) {
        m_popover = new TVKPopover(control ? control->window() : nullptr);
        m_popover->setContentWidget(view());
        m_popover->setContentSize(QSize(230, 52));
    }
    if (control) m_popover->showRelativeToRect(control->rect(), control, Qt::BottomEdge);
}
