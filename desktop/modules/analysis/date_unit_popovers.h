#pragma once
// The date pop-overs' units: day, week, month and year. Each snaps a start to the
// first second of its unit and an end to the last second, and scrolls the range by its
// own length. Preset titles are the day pop-over's.
//
// Weeks run from Monday to Sunday, the store weeks the graphs sum by: a range widened
// to weeks holds whole points of the weekly graph, never a first point of one day.

#include "desktop/modules/analysis/date_popover_controller.h"

#include <QList>
#include <QString>
#include <QStringList>

// Midnight of the first and of the last day of the date's calendar quarter.
platform::Date tvk_beginningOfQuarter(const platform::Date& date, const platform::Calendar& calendar);
platform::Date tvk_endOfQuarter(const platform::Date& date, const platform::Calendar& calendar);

class TVKDailyPopoverViewController : public TVKDatePopoverViewController {
public:
    using TVKDatePopoverViewController::TVKDatePopoverViewController;

    // The offered presets' titles; presets 9 and 10 have none (an empty text).
    static QStringList titlesForDatePresets();
    static QString titleForPreset(TVKDatePreset preset);
    static TVKDatePreset presetForTitle(const QString& title);  // 0 when none
    QString selectedPresetTitle() const { return titleForPreset(selectedPreset()); }
    void setSelectedPresetTitle(const QString& title);

    void scrollBack() override;
    void scrollForward() override;
    platform::Date normalizeDate(const platform::Date& date, bool isStartDate) const override;
};

class TVKWeeklyPopoverViewController : public TVKDatePopoverViewController {
public:
    using TVKDatePopoverViewController::TVKDatePopoverViewController;
    // The Mondays (midnight) of the weeks of the year that opens on `yearStart`, within
    // the bounds; a week across the new year belongs to the year of its Monday.
    QList<platform::Date> weeksOfYear(const platform::Date& yearStart) const;
    // Midnight of the Monday of the date's week; the last second of its Sunday.
    platform::Date beginningOfWeek(const platform::Date& date) const;
    platform::Date endOfWeek(const platform::Date& date) const;

    void scrollBack() override;
    void scrollForward() override;
    platform::Date normalizeDate(const platform::Date& date, bool isStartDate) const override;
};

class TVKMonthlyPopoverViewController : public TVKDatePopoverViewController {
public:
    using TVKDatePopoverViewController::TVKDatePopoverViewController;
    // The first (midnight) of the months of the year that opens on `yearStart`, within
    // the bounds.
    QList<platform::Date> monthsOfYear(const platform::Date& yearStart) const;
    // The single-month form: one month is chosen, only the start counts.
    bool doesNotSupportToMonths() const { return m_doesNotSupportToMonths; }
    void setDoesNotSupportToMonths(bool single) { m_doesNotSupportToMonths = single; }
    void scrollBack() override;
    void scrollForward() override;
    platform::Date normalizeDate(const platform::Date& date, bool isStartDate) const override;

private:
    bool m_doesNotSupportToMonths = false;
};

class TVKYearlyPopoverViewController : public TVKDatePopoverViewController {
public:
    using TVKDatePopoverViewController::TVKDatePopoverViewController;
    void scrollBack() override;
    void scrollForward() override;
    platform::Date normalizeDate(const platform::Date& date, bool isStartDate) const override;
};
