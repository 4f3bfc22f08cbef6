#pragma once
// The base of the library's transforms (the aggregators derive from it) and the home
// of the class operations rows and tables share: window averages and sums, running
// totals, storing a computed list as a column, per-row columns, predicate filters,
// objects' property lists and the numeric columns of a column-type table.

#include "common/analytics/data_source/data_source.h"

#include <QList>
#include <QStringList>

class KXDataTransform {
public:
    KXDataTransform() = default;
    virtual ~KXDataTransform();

    // The table it was given, unchanged.
    virtual KXDataSourcePtr transform(const KXDataSourcePtr& table);

    bool nilZeros() const { return m_nilZeros; }
    void setNilZeros(bool nilZeros) { m_nilZeros = nilZeros; }
    // Columns an aggregator carries over from a group's rows instead of summing them.
    const QStringList& promoteList() const { return m_promoteList; }
    void setPromoteList(const QStringList& names) { m_promoteList = names; }
    // Numeric columns an aggregator leaves out of its sums.
    const QStringList& denyList() const { return m_denyList; }
    void setDenyList(const QStringList& names) { m_denyList = names; }
    // A further column under which an aggregator stores each group's row count.
    const QString& groupCountName() const { return m_groupCountName; }
    void setGroupCountName(const QString& name) { m_groupCountName = name; }

    // --- Number lists (values read as doubles; anything but a number reads as 0) ---
    // width - 1 leading zeros (fewer when there are fewer values), then for each later
    // position the average (sum) of the window ending there. With fewer values than
    // the width, only the leading zeros; a width of 0 gives an empty list.
    static QList<double> movingAverageFor(const QVariantList& values, quint64 width);
    static QList<double> runningSum(const QVariantList& values, quint64 width);
    // Entry i is the sum of entries 0 to i.
    static QList<double> accumulatedSum(const QVariantList& values);

    // Entry i into row i under the column, for the rows the list reaches.
    static void storeCalculationArray(const QVariantList& values, KXDataSource& table, const QString& key);
    static void storeCalculationArray(const QList<double>& values, KXDataSource& table, const QString& key);
    // The moving average of the column stored under storeIn; no type recorded.
    static KXDataSourcePtr setMovingAverageIn(const KXDataSourcePtr& table, const QString& key, quint64 width,
                                              const QString& storeIn);
    // "NSNumber" for the column, then each row's value of the expression text (parsed
    // anew per row; 0 where it fails).
    static KXDataSourcePtr createValueIn(const KXDataSourcePtr& table, const QString& expression, const QString& storeIn);
    // The named property of the object each row holds in objectKey; no type recorded.
    static KXDataSourcePtr createValueIn(const KXDataSourcePtr& table, const QString& property, const QString& objectKey,
                                         const QString& storeIn);
    // A new table (a copy of the column types, no group data) of the rows that satisfy
    // the predicate format; throws KXException when it does not parse.
    static KXDataSourcePtr filter(const KXDataSourcePtr& table, const QString& format, const QVariantList& arguments = {});

    // --- Property lists ---
    // Adds the properties one class declares whose type is NSString, NSNumber, NSDate
    // or NSDecimalNumber, each with its type name.
    static void populateDictionary(KXColumnTypes& types, const QList<KXPropertyDeclaration>& classProperties);
    // The object's property list: its classes' declarations (an ancestor's entry
    // replaces its subclass's), or a stored object's attributes of those kinds, and a
    // stored object's relationships that hold a value ("NSManagedObject" for a to-one,
    // "NSSet" for a to-many). Other values have none.
    static KXColumnTypes getProperties(const QVariant& object);
    // Each key -> the own class name of its value (kx_types::typeNameOfValue).
    static KXColumnTypes getPropertiesFromDictionary(const QVariantMap& map);
    // Columns of the plain numeric set, ascending.
    static QStringList arrayOfNumericProperties(const KXColumnTypes& types);
    // Columns of the wide numeric set, ascending, less the deny list.
    static QStringList arrayOfNumericProperties(const KXColumnTypes& types, const QStringList& deny);

private:
    bool m_nilZeros = false;
    QStringList m_promoteList;
    QStringList m_denyList;
    QString m_groupCountName;
};
