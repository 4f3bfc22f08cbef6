#pragma once
// The vocabulary of the table-of-rows library (rows, tables, transforms and
// aggregators in this folder): every column of a table carries a short type name,
// and rows made from objects take their columns from the objects' declared
// properties.
//
// Type names: "NSString" (text), "NSNumber" (number), "NSDecimalNumber" (exact
// decimal, summed exactly by the aggregators), "NSDate" (date), the scalar names
// "f", "d", "l", "i" of caller-given tables, and "NSCFNumber" / "__NSCFNumber", the
// name a plain number value reports as its own class. Three numeric sets exist and
// differ on purpose; each operation names the one it uses.

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// Column name -> type name. Tables and the rows they make share one such map.
using KXColumnTypes = QMap<QString, QString>;
using KXColumnTypesPtr = std::shared_ptr<KXColumnTypes>;

namespace kx_types {

inline const QString kString = QStringLiteral("NSString");
inline const QString kNumber = QStringLiteral("NSNumber");
inline const QString kDecimalNumber = QStringLiteral("NSDecimalNumber");
inline const QString kDate = QStringLiteral("NSDate");

// "f", "d", "l", "i", "NSNumber", "NSDecimalNumber", "NSCFNumber": columns that zero rows fill with 0.
bool isInZeroValueSet(const QString& typeName);
// "f", "d", "l", "i", "NSNumber", "NSDecimalNumber".
bool isInPlainNumericSet(const QString& typeName);
// The plain set and "NSCFNumber", "__NSCFNumber": what the aggregators sum.
bool isInWideNumericSet(const QString& typeName);

// The zero value of a type name: the empty text, the integer 0, the 1970 date, or
// no value (invalid) for any other name.
QVariant zeroValue(const QString& typeName);

// The name of a value's own class as the platform reports it: "__NSCFNumber" for
// plain numbers (integers, doubles, booleans), "NSDecimalNumber", "__NSCFString",
// "__NSDate", "__NSArrayM", "__NSDictionaryM", "NSManagedObject" for stored
// objects, "NSObject" for other objects; the empty text for no value.
QString typeNameOfValue(const QVariant& value);

}  // namespace kx_types

// One property an object's class declares: its name and the class name of its
// declared type ("NSString", "NSNumber", "NSDate", "NSDecimalNumber", or any other
// name such as "int" or "NSArray" for properties rows do not take).
struct KXPropertyDeclaration {
    QString name;
    QString typeName;
};

// What an object offers in place of run-time property lists: for its own class and
// then each ancestor in turn, the properties each one declares itself. Objects that
// rows are made from implement it beside platform::KeyValueCoding, which gives the
// values.
class KXPropertyListing {
public:
    virtual ~KXPropertyListing();
    virtual QList<QList<KXPropertyDeclaration>> declaredPropertiesByClass() const = 0;
};
