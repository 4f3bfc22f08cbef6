#pragma once
// Property lists: XML (read and write) and binary "bplist00" (read only).
//
// Values are QVariants:
//   string -> QString          integer -> qint64        real -> double
//   true/false -> bool          date -> platform::Date   data -> QByteArray
//   array -> QVariantList       dict -> QVariantMap (keys are strings)
// Writing also takes the other Qt integer types, float, QStringList and
// QVariantHash. A property list has no null: writing a null QVariant, a null
// Date or a value of any other type fails with an error.
//
// XML dates are whole seconds in UTC ("2013-07-01T12:00:00Z"); writing drops
// the fraction of a second. Binary dates keep the exact double.
//
// Bad input never crashes: every read checks offsets, counts, nesting depth and
// references (a binary list whose objects refer to themselves is refused) and
// answers a null QVariant with an Error in kPropertyListErrorDomain.

#include "platform/foundation/error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace platform {

inline const QString kPropertyListErrorDomain = QStringLiteral("TarvekPropertyListErrorDomain");

enum PropertyListErrorCode : qint64 {
    PropertyListCorruptError = 1,  // not a property list, or a damaged one
    PropertyListUnsupportedError = 2,  // a kind of value or version we do not read or write
    PropertyListFileReadError = 3,  // the file cannot be opened or read
    PropertyListFileWriteError = 4,  // the file cannot be written
};

enum class PropertyListFormat { Xml, Binary };

// Reads a property list of either format (told apart by the "bplist" header).
// On failure: a null QVariant, and *error (when given) says why.
QVariant readPropertyList(const QByteArray& bytes, Error* error = nullptr, PropertyListFormat* format = nullptr);
QVariant readPropertyListFromFile(const QString& path, Error* error = nullptr);

// Writes the value as an XML property list (UTF-8). On failure: an empty
// QByteArray, and *error says which value could not be written.
QByteArray writePropertyList(const QVariant& value, Error* error = nullptr);
// Writes the XML property list to the file whole or not at all: a failed write
// leaves any earlier file untouched.
bool writePropertyListToFile(const QVariant& value, const QString& path, Error* error = nullptr);

}  // namespace platform
