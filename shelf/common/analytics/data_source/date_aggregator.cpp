/*
 * Turns the rows of a table into one row per calendar period and fills the gaps between them. The
 * constructor turns the style into two operations, one that maps a date to its period key and one
 * that lists the keys between two dates, and the other methods reach them through periodKey and
 * series. transform and transformByKey group the rows and hand the groups to periodTable, which
 * may widen the sorted keys to a full series before fillResult builds the rows. fillFromDate and
 * createBlankDataSourceFromDate do no grouping and work straight from a series, so a style without
 * one gives them no keys.
 */
#include "shelf/common/analytics/data_source/date_aggregator.h"

#include "common/framework/utilities/collections/collection_grouping.h"
#include "common/framework/utilities/dates/date_extensions.h"

using platform::CalendarUnit;
using platform::Date;

// The period lambdas read m_calendar at each call, so a calendar set later through setCalendar
// applies to them too, without choosing the operations again.
KXDateAggregator::KXDateAggregator(qint32 style, bool fill, bool toCurrent, const platform::Calendar& calendar)
    : KXDataAggregator(style, fill), m_toCurrent(toCurrent), m_calendar(calendar) {
    // Cleared first so that a style that falls to the default branch ends without a fill
    // operation, which is what periodTable and series test for.
    setFillSelector(nullptr);
    using Series = QVariantList (KXDateAggregator::*)(const Date&, const Date&) const;
    Series series = nullptr;
    GroupKeyOperation period;
    switch (style) {
        case KXDataAggregateStyleHour:
            period = [this](const Date& d) { return kxf_dateByDroppingMinutesWithCalendar(d, m_calendar); };
            series = &KXDateAggregator::sortedHourKeysFrom;
            break;
        case KXDataAggregateStyleDay:
            period = [this](const Date& d) { return kxf_dateByDroppingHoursWithCalendar(d, m_calendar); };
            series = &KXDateAggregator::sortedDayKeysFrom;
            break;
        case KXDataAggregateStyleWeek:
            period = [this](const Date& d) { return kxf_beginningOfWeekWithCalendar(d, m_calendar); };
            series = &KXDateAggregator::sortedWeekKeysFrom;
            break;
        case KXDataAggregateStyleMonth:
            period = [this](const Date& d) { return kxf_beginningOfMonthWithCalendar(d, m_calendar); };
            series = &KXDateAggregator::sortedMonthKeysFrom;
            break;
        case KXDataAggregateStyleYear:
            period = [this](const Date& d) { return kxf_beginningOfYearWithCalendar(d, m_calendar); };
            series = &KXDateAggregator::sortedYearKeysFrom;
            break;
        default:
            break;
    }
    // For the default branch this passes on an empty function, and periodKey then returns dates
    // unchanged.
    setGroupKeyCreationSelector(period);
    // One wrapper serves the five styles: it unpacks the two dates from QVariant and calls the
    // chosen member through the pointer.
    if (series)
        setFillSelector([this, series](const QVariant& from, const QVariant& to) {
            return (this->*series)(from.value<Date>(), to.value<Date>());
        });
}

Date KXDateAggregator::periodKey(const Date& date) const {
    return groupKeyCreationSelector() ? groupKeyCreationSelector()(date) : date;
}

// With toCurrent the given end is ignored altogether, whether it lies before or after now.
Date KXDateAggregator::seriesEnd(const Date& end) const { return m_toCurrent ? periodKey(Date::now()) : end; }

// Without a fill operation the result is an empty list, not the keys passed in. periodTable
// therefore tests fillSelector itself before it replaces its keys, which would otherwise be lost.
QVariantList KXDateAggregator::series(const Date& from, const Date& to) const {
    return fillSelector() ? fillSelector()(QVariant::fromValue(from), QVariant::fromValue(to)) : QVariantList();
}

namespace {

// k + 1 keys: the first, then step(i) for i = 1..k; k below 0 counts as 0.
template <class Step>
QVariantList keySeries(const Date& first, qint64 k, Step step) {
    QVariantList keys;
    // A null first date gives no keys at all, even for a positive k.
    if (first.isNull()) return keys;
    keys << QVariant::fromValue(first);
    // step(i) counts from the start of the series, not from the key before, so an adjustment the
    // calendar makes for one key does not carry over to the next.
    for (qint64 i = 1; i <= k; ++i) keys << QVariant::fromValue(step(i));
    return keys;
}

}  // namespace

// The steps begin at from as it stands, minutes included, so from must be an hour key for the
// series to meet the period keys of rows.
QVariantList KXDateAggregator::sortedHourKeysFrom(const Date& from, const Date& to) const {
    return keySeries(from, m_calendar.difference(CalendarUnit::Hour, from, to),
                     [&](qint64 i) { return m_calendar.dateByAdding(CalendarUnit::Hour, i, from); });
}

QVariantList KXDateAggregator::sortedDayKeysFrom(const Date& from, const Date& to) const {
    const auto fields = m_calendar.components(CalendarUnit::Year | CalendarUnit::Month | CalendarUnit::Day, from);
    return keySeries(from, m_calendar.difference(CalendarUnit::Day, from, to), [&](qint64 i) {
        platform::DateComponents day = fields;
        // The day number may run past the end of the month, and dateFromComponents is relied on to
        // carry it over: 30 January with i = 3 asks for day 33. No time of day is set, so from
        // should itself be a day key to match the later ones.
        day.day = *fields.day + int(i);
        return m_calendar.dateFromComponents(day);
    });
}

// Weeks are counted as whole days divided by 7, remainder dropped. Between week keys three weeks
// apart there are 21 days, so 3 steps and four keys; 20 days would give 2 steps.
QVariantList KXDateAggregator::sortedWeekKeysFrom(const Date& from, const Date& to) const {
    const Date first = kxf_beginningOfWeekWithCalendar(from, m_calendar);
    return keySeries(first, m_calendar.difference(CalendarUnit::Day, from, to) / 7,
                     [&](qint64 i) { return m_calendar.dateByAdding(CalendarUnit::Day, 7 * i, first); });
}

// Stepping begins at the start of the month, a day that each month has, so adding months lands on
// month keys again.
QVariantList KXDateAggregator::sortedMonthKeysFrom(const Date& from, const Date& to) const {
    const Date first = kxf_beginningOfMonthWithCalendar(from, m_calendar);
    return keySeries(first, m_calendar.difference(CalendarUnit::Month, from, to),
                     [&](qint64 i) { return m_calendar.dateByAdding(CalendarUnit::Month, i, first); });
}

QVariantList KXDateAggregator::sortedQuarterKeysFrom(const Date& from, const Date& to) const {
    // Adding 0.5 before the cut to an integer rounds to the nearest quarter: 4 months give 1.83
    // and so 1 step, 5 months give 2.17 and so 2.
    const qint64 k = qint64(double(m_calendar.difference(CalendarUnit::Month, from, to)) / 3.0 + 0.5);
    return keySeries(from, k, [&](qint64 i) { return m_calendar.dateByAdding(CalendarUnit::Month, 3 * i, from); });
}

QVariantList KXDateAggregator::sortedYearKeysFrom(const Date& from, const Date& to) const {
    const Date first = kxf_beginningOfYearWithCalendar(from, m_calendar);
    return keySeries(first, m_calendar.difference(CalendarUnit::Year, from, to),
                     [&](qint64 i) { return m_calendar.dateByAdding(CalendarUnit::Year, i, first); });
}

KXGroupMap KXDateAggregator::groupByDate(const KXDataSource& source, const QString& dateKey) const {
    KXGroupMap groups;
    for (const auto& row : source) {
        // A null row yields an invalid value and so drops out by the same test as a row whose
        // column holds no date.
        const QVariant value = row ? row->valueForKeyPath(dateKey) : QVariant();
        if (!kx_rows::isDate(value)) continue;
        groups[QVariant::fromValue(periodKey(value.value<Date>()))].append(row);
    }
    return groups;
}

KXDataSourcePtr KXDateAggregator::periodTable(const KXDataSourcePtr& source, const KXGroupMapPtr& groups, const QString& dateKey,
                                              const QString& indexKey) {
    // The groups must not be empty, because first() and last() need an element; both callers check
    // this beforehand.
    QVariantList keys = sortedKeys(*groups);
    const Date start = keys.first().value<Date>();
    // Taken before filling, so with toCurrent the table's end date is the current period even when
    // fill is off and no row reaches it.
    const Date end = seriesEnd(keys.last().value<Date>());
    // From here on keys may name periods that have no group; the groups themselves stay as they
    // were.
    if (fill() && fillSelector()) keys = series(start, end);
    auto result = KXDataSource::createWithCapacity(keys.size());
    result->setEndDate(end);
    result->setStartDate(start);
    fillResult(result, *source, groups, keys, dateKey, indexKey);
    return result;
}

KXDataSourcePtr KXDateAggregator::transform(const KXDataSourcePtr& source, const QString& dateKey, const QString& indexKey) {
    if (!source) return nullptr;
    auto groups = std::make_shared<KXGroupMap>(groupByDate(*source, dateKey));
    // No dated rows means a null result here, whereas transformByKey returns an empty table, so
    // callers of transform must check the pointer.
    if (groups->isEmpty()) return nullptr;
    return periodTable(source, groups, dateKey, indexKey);
}

KXDataSourcePtr KXDateAggregator::transformByKey(const KXDataSourcePtr& source, const QString& dateKey) {
    if (!source) return nullptr;
    // The column's values become keys without passing through periodKey, so two moments of one day
    // stay apart even with the day style. Filling still uses the style's series, which meets only
    // values that are already period keys.
    auto groups = std::make_shared<KXGroupMap>(kxf_groupByKeyPath(source->arrayOfDataSourceObjects(), dateKey));
    if (sortedKeys(*groups).isEmpty()) return KXDataSource::createWithCapacity(10);
    return periodTable(source, groups, dateKey, dateKey);
}

void KXDateAggregator::addBlank(const KXDataSourceObject& templateRow, const QStringList& promoteProperties,
                                const QString& sourceKey, qsizetype index, const QVariantList& keys, KXDataSource& target) const {
    auto blank = templateRow.cloneZeroObjectWithPropertyDictionary();
    for (const QString& name : promoteProperties) blank->setObject(templateRow.objectForKey(name), name);
    // Set after the promoted columns, so the key wins even when sourceKey is among them. value()
    // gives an invalid QVariant for an index outside the list instead of failing.
    blank->setObject(keys.value(index), sourceKey);
    target.addObject(blank);
}

// Merges the source with a key series in one pass, index marking the next key not yet used. The
// rows must be in ascending date order with at most one row per key, as each row taken uses up one
// key.
KXDataSourcePtr KXDateAggregator::fillFromDate(const Date& start, const Date& end, const KXDataSourcePtr& source,
                                               const QString& dateKey, const QStringList& promoteProperties) const {
    if (!source || source->count() == 0) return nullptr;
    Date last = end;
    if (m_toCurrent) last = periodKey(Date::now());
    else if (last.isNull()) last = source->objectAtIndex(source->count() - 1)->objectForKey(dateKey).value<Date>();
    const QVariantList keys = series(start, last);
    const qsizetype n = keys.size();
    auto result = KXDataSource::createWithCapacity(n);
    result->setEndDate(last);
    result->setStartDate(start);
    result->setSortedIndexKeys(keys);
    result->setIndexKey(dateKey);
    result->setAggregateKey(dateKey);
    result->setPropertyDictionary(source->propertyDictionary());

    // The first row serves as the pattern for blanks: it supplies the column types and the values
    // of the promoted columns.
    const auto templateRow = source->objectAtIndex(0);
    const Date templateDate = templateRow->objectForKey(dateKey).value<Date>();
    qsizetype index = 0;
    // This loop stops on equality alone, so the first row's date has to be one of the keys;
    // otherwise blanks use up the whole list.
    while (index < n && keys.at(index).value<Date>() != templateDate)
        addBlank(*templateRow, promoteProperties, dateKey, index++, keys, *result);
    // With keys for 1 to 5 May and rows on the 2nd and 4th, the loop above adds a blank for the
    // 1st, this one adds the 2nd, a blank for the 3rd and the 4th, and the last loop adds a blank
    // for the 5th.
    for (const auto& row : *source) {
        const Date rowDate = row->objectForKey(dateKey).value<Date>();
        while (index < n && keys.at(index).value<Date>() < rowDate)
            addBlank(*templateRow, promoteProperties, dateKey, index++, keys, *result);
        result->addObject(row);
        // Past the last key the rest of the source is not taken.
        if (++index >= n) break;
    }
    while (index < n) addBlank(*templateRow, promoteProperties, dateKey, index++, keys, *result);
    return result;
}

KXDataSourcePtr KXDateAggregator::createBlankDataSourceFromDate(const Date& start, const Date& end, const QString& dateKey,
                                                                const KXColumnTypesPtr& types) const {
    const Date last = seriesEnd(end);
    // A series from a valid start holds at least its first key, so a start after the end still
    // gives one row.
    const QVariantList keys = series(start, last);
    auto result = KXDataSource::createWithCapacity(keys.size());
    result->setEndDate(last);
    result->setStartDate(start);
    result->setSortedIndexKeys(keys);
    result->setIndexKey(dateKey);
    result->setAggregateKey(dateKey);
    result->setPropertyDictionary(types);
    for (const QVariant& key : keys) {
        auto row = KXDataSourceObject::createZeroObjectWithPropertyDictionary(types);
        row->setObject(key, dateKey);
        result->addObject(row);
    }
    return result;
}
