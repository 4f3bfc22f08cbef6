#pragma once
// Groups a table's rows by calendar period (hour, day, week, month or year of a date
// column) into summed rows as KXDataAggregator does, fills the periods without rows
// with zero rows (up to the period of the current moment when asked), and builds
// tables of blank rows over a date range.
//
// Period keys, series steps, the number of steps of a series and the first key of
// the week, month and year series are all computed in the aggregator's calendar, so
// that a series meets the period keys of the rows whatever the system zone is.
// The aggregator keeps no state between runs. It captures itself in its period and
// series operations, so it is neither copied nor moved.

#include "common/analytics/data_source/data_aggregator.h"

#include "platform/foundation/calendar.h"

class KXDateAggregator : public KXDataAggregator {
public:
    // Styles 2 to 6 set the period and series operations. Any other style sets none:
    // such an aggregator groups by the exact date and never fills.
    KXDateAggregator(qint32 style, bool fill, bool toCurrent, const platform::Calendar& calendar);
    KXDateAggregator(const KXDateAggregator&) = delete;
    KXDateAggregator& operator=(const KXDateAggregator&) = delete;

    // The period table: rows grouped by the period of their date in dateKey, one summed
    // row per period key (filled from the first key to the end when fill is on).
    // Nothing for a missing source or a source without dates.
    KXDataSourcePtr transform(const KXDataSourcePtr& source, const QString& dateKey, const QString& indexKey) override;
    using KXDataAggregator::transform;
    KXDataSourcePtr transformDateStyle(const KXDataSourcePtr& source, const QString& dateKey, const QString& indexKey) {
        return transform(source, dateKey, indexKey);
    }
    // The same grouped by the exact value of the column, which is also the index
    // column. A source without values gives an empty table without column types.
    KXDataSourcePtr transformByKey(const KXDataSourcePtr& source, const QString& dateKey);

    // Period key -> the rows of that period, in source order; rows without a date left out.
    KXGroupMap groupByDate(const KXDataSource& source, const QString& dateKey) const;

    // The source's rows with blank rows merged in for the periods from start to end
    // that have no row (end: the period of now with toCurrent, else the date given, else
    // the last row's date). Nothing for a source without rows.
    KXDataSourcePtr fillFromDate(const platform::Date& start, const platform::Date& end, const KXDataSourcePtr& source,
                                 const QString& dateKey, const QStringList& promoteProperties) const;
    // Appends to target a zero row of the template's column types, the promoted
    // columns copied from the template and keys[index] under sourceKey.
    void addBlank(const KXDataSourceObject& templateRow, const QStringList& promoteProperties, const QString& sourceKey,
                  qsizetype index, const QVariantList& keys, KXDataSource& target) const;
    // A table of zero rows of the given column types, one per period key from start to end.
    KXDataSourcePtr createBlankDataSourceFromDate(const platform::Date& start, const platform::Date& end, const QString& dateKey,
                                                  const KXColumnTypesPtr& types) const;

    // Key series (k + 1 dates for k whole units from start to end; a start a unit or
    // more after the end gives the first key alone).
    QVariantList sortedHourKeysFrom(const platform::Date& from, const platform::Date& to) const;
    QVariantList sortedDayKeysFrom(const platform::Date& from, const platform::Date& to) const;
    QVariantList sortedWeekKeysFrom(const platform::Date& from, const platform::Date& to) const;
    QVariantList sortedMonthKeysFrom(const platform::Date& from, const platform::Date& to) const;
    QVariantList sortedQuarterKeysFrom(const platform::Date& from, const platform::Date& to) const;
    QVariantList sortedYearKeysFrom(const platform::Date& from, const platform::Date& to) const;

    bool toCurrent() const { return m_toCurrent; }
    void setToCurrent(bool toCurrent) { m_toCurrent = toCurrent; }
    const platform::Calendar& calendar() const { return m_calendar; }
    void setCalendar(const platform::Calendar& calendar) { m_calendar = calendar; }

private:
    // The style's period key of a date (the date itself without a period operation).
    platform::Date periodKey(const platform::Date& date) const;
    // The end of a series: the period of now with toCurrent, else the end given.
    platform::Date seriesEnd(const platform::Date& end) const;
    // The style's series, or the keys as they are without one.
    QVariantList series(const platform::Date& from, const platform::Date& to) const;
    KXDataSourcePtr periodTable(const KXDataSourcePtr& source, const KXGroupMapPtr& groups, const QString& dateKey,
                                const QString& indexKey);

    bool m_toCurrent = false;
    platform::Calendar m_calendar;
};
