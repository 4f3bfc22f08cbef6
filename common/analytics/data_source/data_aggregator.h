#pragma once
// Turns a table into one summed row per distinct value of a grouping key: the
// numeric columns (the wide numeric set less the deny list) summed over the group's
// rows (decimal columns exactly, the others as doubles), the promote list carried
// over from the group, "groupCount" and the group key under the index column. Each
// summed row keeps its group's rows as detail rows. Missing whole-number keys between
// the first and last can be filled with zero rows.
//
// An aggregator keeps the range of its last run (when not given one) and is used
// from one thread at a time.

#include "common/analytics/data_source/data_transform.h"

#include <functional>

enum KXDataAggregateStyle : qint32 {
    KXDataAggregateStyleNumber = 0,
    KXDataAggregateStyleText = 1,
    KXDataAggregateStyleHour = 2,
    KXDataAggregateStyleDay = 3,
    KXDataAggregateStyleWeek = 4,
    KXDataAggregateStyleMonth = 5,
    KXDataAggregateStyleYear = 6,
};

class KXDataAggregator : public KXDataTransform {
public:
    using KeySeries = std::function<QVariantList(const QVariant& from, const QVariant& to)>;
    using GroupKeyOperation = std::function<platform::Date(const platform::Date&)>;

    // Style 0 fills with sortedIntegerKeysFrom:to:; style 1 has no fill operation (a
    // text aggregator ignores fill).
    KXDataAggregator(qint32 style, bool fill);
    // The key range given: fill on, the range kept across runs.
    KXDataAggregator(qint32 style, const QVariant& rangeFrom, const QVariant& rangeTo);
    static std::shared_ptr<KXDataAggregator> dataAggregatorFillWithRangeFrom(quint64 from, quint64 to);

    // The whole numbers from..to (read as 32-bit integers), ascending; empty when from > to.
    static QVariantList sortedIntegerKeysFrom(const QVariant& from, const QVariant& to);

    // One summed row per group key of source's rows at keyPath, the key stored under
    // indexKey. An empty source gives an empty table. Rows without a key value stay
    // in the groups map but make no summed row.
    virtual KXDataSourcePtr transform(const KXDataSourcePtr& source, const QString& keyPath, const QString& indexKey);
    using KXDataTransform::transform;

    // The result's column-type table; returns the numeric columns.
    QStringList createPropertyDictionary(const KXDataSource& source, KXDataSource& result) const;
    // The summed row of one key (a zero row when the key has no group).
    KXDataSourceObjectPtr createTransformedDataSourceObject(const QVariant& key, const KXGroupMap& groups,
                                                            const QStringList& numericColumns,
                                                            const KXDataSourcePtr& result) const;

    bool useRange() const { return m_useRange; }
    void setUseRange(bool useRange) { m_useRange = useRange; }
    bool fill() const { return m_fill; }
    void setFill(bool fill) { m_fill = fill; }
    qint32 dataAggregrateStyle() const { return m_style; }
    void setDataAggregrateStyle(qint32 style) { m_style = style; }
    const GroupKeyOperation& groupKeyCreationSelector() const { return m_groupKey; }
    void setGroupKeyCreationSelector(const GroupKeyOperation& operation) { m_groupKey = operation; }
    const KeySeries& fillSelector() const { return m_fillSelector; }
    void setFillSelector(const KeySeries& series) { m_fillSelector = series; }
    const QVariant& rangeFrom() const { return m_rangeFrom; }
    void setRangeFrom(const QVariant& from) { m_rangeFrom = from; }
    const QVariant& rangeTo() const { return m_rangeTo; }
    void setRangeTo(const QVariant& to) { m_rangeTo = to; }

protected:
    // The group keys in ascending order, the null placeholder left out.
    static QVariantList sortedKeys(const KXGroupMap& groups);
    // Steps shared with the date aggregator: the result's metadata, types and rows.
    void fillResult(const KXDataSourcePtr& result, const KXDataSource& source, const KXGroupMapPtr& groups,
                    const QVariantList& keys, const QString& keyPath, const QString& indexKey) const;

private:
    bool m_useRange = false;
    bool m_fill = false;
    qint32 m_style = KXDataAggregateStyleNumber;
    GroupKeyOperation m_groupKey;
    KeySeries m_fillSelector;
    QVariant m_rangeFrom;
    QVariant m_rangeTo;
};
