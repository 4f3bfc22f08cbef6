#pragma once
// One date range with its bounds and preset, as the date pop-overs hold it: presets
// turned into ranges and solved back, clamping to the bounds, scrolling by the
// range's own length, and one change callback after every change.
//
// The figures of the Analysis tab are summed by US Pacific day, so the range is
// bounded and stepped in the Pacific calendar; the user's locale only formats it
// (a range never moves to another day because the machine sits in another zone).
// "Now" is read from platform::Clock so that a test can hold it still.
//
// The unit classes (day, week, month, year) snap the ends to whole units and move
// the range by its own length; the base answers no date from normalizeDate().

#include "platform/foundation/calendar.h"
#include "platform/foundation/date.h"

#include <QList>
#include <QtGlobal>

#include <functional>

// 0 custom, 1 all, 2-10 the last week ... five years, 11-14 this week ... this year.
using TVKDatePreset = qint32;

class TVKDatePopoverViewController;
using TVKDatesChangedBlock = std::function<void(TVKDatePopoverViewController*)>;

class TVKDatePopoverViewController {
public:
    TVKDatePopoverViewController(const platform::Date& startDate, const platform::Date& endDate, const platform::Date& minDate,
                                 const platform::Date& maxDate);
    virtual ~TVKDatePopoverViewController();
    TVKDatePopoverViewController(const TVKDatePopoverViewController&) = delete;
    TVKDatePopoverViewController& operator=(const TVKDatePopoverViewController&) = delete;

    // The range's calendar (Pacific).
    const platform::Calendar& calendar() const { return m_calendar; }

    platform::Date startDateForPresetWithEndDate(const platform::Date& endDate, TVKDatePreset preset) const;

    TVKDatePreset selectedPreset() const { return m_selectedPreset; }
    void setSelectedPreset(TVKDatePreset preset);
    TVKDatePreset solveForPreset() const;
    void validateSelectedPreset();
    void updateDates();
    void updateAndReload();

    qint64 scrollPosition() const { return m_scrollPosition; }
    bool isScrolling() const { return m_scrollPosition != 0; }
    void scrollBackAction();
    void scrollForwardAction();

    platform::Date startDate() const { return m_startDate; }
    platform::Date endDate() const { return m_endDate; }
    platform::Date minDate() const { return m_minDate; }
    platform::Date maxDate() const { return m_maxDate; }
    void setStartDate(const platform::Date& date);  // clamped, drags the end along
    void setEndDate(const platform::Date& date);  // clamped, drags the start along
    void setMinDate(const platform::Date& date) { m_minDate = date; }
    void setMaxDate(const platform::Date& date) { m_maxDate = date; }

    const TVKDatesChangedBlock& onDatesChanged() const { return m_onDatesChanged; }
    void setOnDatesChanged(TVKDatesChangedBlock block) { m_onDatesChanged = std::move(block); }

    // Hooks of the unit classes.
    virtual void reloadData() {}
    virtual void resetDates() {}
    virtual void scrollBack() {}
    virtual void scrollForward() {}
    virtual platform::Date normalizeDate(const platform::Date& date, bool isStartDate) const;

    // The change callback, when one is set (the pickers call it after their own changes).
    void reportChange();

    // 1 January (midnight) of every year from the minimum's to the maximum's; the range's
    // own ends stand in for a bound that is not set.
    QList<platform::Date> yearsInBounds() const;

private:
    platform::Calendar m_calendar;
    qint64 m_scrollPosition = 0;
    TVKDatePreset m_selectedPreset = 0;
    platform::Date m_startDate;
    platform::Date m_endDate;
    platform::Date m_minDate;
    platform::Date m_maxDate;
    TVKDatesChangedBlock m_onDatesChanged;
};
