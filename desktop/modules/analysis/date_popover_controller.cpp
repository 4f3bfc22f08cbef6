/*
 * Holds the range and keeps it ordered, clamped and in agreement with the selected preset. Presets
 * and scrolling change the dates first and then go through updateAndReload(), which validates the
 * preset, normalizes both ends, reloads the view hook and reports the change. The plain setters
 * only clamp and order, so their callers must run updateDates() and reportChange() themselves.
 * Unit classes supply the snapping and the scroll distance through the virtual hooks.
 */
#include "desktop/modules/analysis/date_popover_controller.h"

#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "desktop/modules/analysis/date_unit_popovers.h"
#include "platform/foundation/clock.h"

using platform::Date;

TVKDatePopoverViewController::TVKDatePopoverViewController(const Date& startDate, const Date& endDate, const Date& minDate,
                                                           const Date& maxDate)
    : m_calendar(tvk_pacificUSCalendar()), m_startDate(startDate), m_endDate(endDate), m_minDate(minDate), m_maxDate(maxDate) {}

TVKDatePopoverViewController::~TVKDatePopoverViewController() = default;

// Both ends belong to the range, so a day is added after stepping back: for 15 March, preset 2
// goes to 8 March and then 9 March, which makes seven days. Preset 1 has no start that follows
// from the end and gives a null date; 0 and unknown numbers give the end itself.
Date TVKDatePopoverViewController::startDateForPresetWithEndDate(const Date& endDate, TVKDatePreset preset) const {
    const auto& c = m_calendar;
    switch (preset) {
        case 1:
            return Date();
        case 2:
            return kxf_dateByAddingDays(kxf_dateBySubtractingDays(endDate, 7, c), 1, c);
        case 3:
            return kxf_dateByAddingDays(kxf_dateBySubtractingDays(endDate, 14, c), 1, c);
        case 4:
            return kxf_dateByAddingDays(kxf_dateBySubtractingMonths(endDate, 1, c), 1, c);
        case 5:
            return kxf_dateByAddingDays(kxf_dateBySubtractingMonths(endDate, 2, c), 1, c);
        case 6:
            return kxf_dateByAddingDays(kxf_dateBySubtractingMonths(endDate, 3, c), 1, c);
        case 7:
            return kxf_dateByAddingDays(kxf_dateBySubtractingMonths(endDate, 6, c), 1, c);
        case 8:
            return kxf_dateByAddingDays(kxf_dateBySubtractingYears(endDate, 1, c), 1, c);
        case 9:
            return kxf_dateByAddingDays(kxf_dateBySubtractingYears(endDate, 3, c), 1, c);
        case 10:
            return kxf_dateByAddingDays(kxf_dateBySubtractingYears(endDate, 5, c), 1, c);
        case 11:
            return kxf_beginningOfWeekWithCalendar(endDate, c);
        case 12:
            return kxf_beginningOfMonthWithCalendar(endDate, c);
        case 13:
            return tvk_beginningOfQuarter(endDate, c);
        case 14:
            return kxf_beginningOfYearWithCalendar(endDate, c);
        default:
            return endDate;
    }
}

// Preset 0 is only recorded, with the scroll position reset; the dates stay and nothing is
// reported.
void TVKDatePopoverViewController::setSelectedPreset(TVKDatePreset preset) {
    m_selectedPreset = preset;
    m_scrollPosition = 0;
    if (preset == 0) return;
    if (preset == 1) {
        setStartDate(m_minDate);
        setEndDate(m_maxDate);
    } else {
        // The end goes first because the start is counted from the clamped end. If now is 15 March
        // and the maximum 13 March, preset 2 gives 7 to 13 March.
        setEndDate(platform::Clock::current().now());
        setStartDate(startDateForPresetWithEndDate(m_endDate, preset));
    }
    updateAndReload();
}

// The lowest matching number wins when several presets give the same start. For a range of 1 to 7
// March, both 2 (seven days) and 12 (start of month) fit, and the answer is 2. Preset 1 is not
// tried.
TVKDatePreset TVKDatePopoverViewController::solveForPreset() const {
    const Date start = normalizeDate(m_startDate, true);
    for (TVKDatePreset p = 2; p <= 14; ++p) {
        if (normalizeDate(startDateForPresetWithEndDate(m_endDate, p), true) == start) return p;
    }
    return 0;
}

void TVKDatePopoverViewController::validateSelectedPreset() {
    const TVKDatePreset p = m_selectedPreset;
    if (p == 0) return;
    // A long preset may have had its start clamped to the minimum, so it no longer matches its
    // computed start. A range that fills the bounds keeps its preset all the same.
    const bool spansBounds = m_startDate == m_minDate && m_endDate == m_maxDate;
    if (spansBounds) return;
    if (p >= 2 && normalizeDate(m_startDate, true) == normalizeDate(startDateForPresetWithEndDate(m_endDate, p), true)) {
        return;
    }
    // A solved preset other than 0 is applied afresh, counting from now, and reports through
    // updateAndReload(), so one change can call the callback more than once.
    setSelectedPreset(solveForPreset());
}

// The setters clamp again after normalizing, so a start snapped to before the minimum comes back
// to the minimum.
void TVKDatePopoverViewController::updateDates() {
    validateSelectedPreset();
    setStartDate(normalizeDate(m_startDate, true));
    setEndDate(normalizeDate(m_endDate, false));
}

void TVKDatePopoverViewController::updateAndReload() {
    updateDates();
    reloadData();
    reportChange();
}

void TVKDatePopoverViewController::reportChange() {
    if (m_onDatesChanged) m_onDatesChanged(this);
}

// Preset 1 already covers the whole bounds, so there is nowhere to scroll. If the moved range no
// longer fits its preset, validation goes through setSelectedPreset() and puts the scroll position
// back to 0.
void TVKDatePopoverViewController::scrollBackAction() {
    if (m_selectedPreset == 1) return;
    --m_scrollPosition;
    scrollBack();
    updateAndReload();
}

void TVKDatePopoverViewController::scrollForwardAction() {
    if (m_selectedPreset == 1) return;
    ++m_scrollPosition;
    scrollForward();
    updateAndReload();
}

// The two setters call each other until the ends are in order. With bounds of 1 to 31 March and a
// range of 5 to 10 March, a start of 5 April pushes the end to 31 March, which pulls the start
// back to 31 March. Null dates skip both the clamping and the ordering.
void TVKDatePopoverViewController::setStartDate(const Date& date) {
    m_startDate = (date && m_minDate && kxf_before(date, m_minDate)) ? m_minDate : date;
    if (m_startDate && m_endDate && kxf_after(m_startDate, m_endDate)) setEndDate(m_startDate);
}

void TVKDatePopoverViewController::setEndDate(const Date& date) {
    m_endDate = (date && m_maxDate && kxf_after(date, m_maxDate)) ? m_maxDate : date;
    if (m_startDate && m_endDate && kxf_after(m_startDate, m_endDate)) setStartDate(m_endDate);
}

// A unit class has to override this, since updateDates() would otherwise store null for both ends.
Date TVKDatePopoverViewController::normalizeDate(const Date&, bool) const { return Date(); }

QList<Date> TVKDatePopoverViewController::yearsInBounds() const {
    const Date low = m_minDate ? m_minDate : m_startDate;
    const Date high = m_maxDate ? m_maxDate : (m_endDate ? m_endDate : low);
    if (!low || !high) return {};
    // The start of the day is taken so that the entries equal the values the views look up with
    // yearOf(). Bounds of 10 May 2021 and 3 February 2023 give 1 January of 2021, 2022 and 2023.
    const Date first = tvk_dateForStartOfDayWithDate(m_calendar, kxf_beginningOfYearWithCalendar(low, m_calendar));
    return tvk_arrayOfYearsWithStartDate(m_calendar, first, kxf_endOfYearWithCalendar(high, m_calendar)).value_or(QList<Date>());
}
