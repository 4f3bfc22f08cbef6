#pragma once
// Parameters of a request as name/value pairs: the query of a GET and the
// "application/x-www-form-urlencoded" body of a POST.
//
// Nested values are flattened the way the services read them back:
//   a map entry            key[sub]=value   (entries in key order)
//   a list element         key[]=value      (in list order)
//   a map inside a list    key[][sub]=value
// Names that already contain brackets ("user[email]") are sent as they are.
//
// Values:
//   text                   as it is (UTF-8, percent-escaped)
//   integers               plain decimal
//   floating point         plain decimal, the shortest text that reads back as
//                          the same number, never an exponent (1e21 is sent as
//                          "1000000000000000000000", 1.5e-7 as "0.00000015")
//   booleans               "1" and "0"
//   null                   the name alone, without "=" ("dates[a][report_date]"),
//                          which the services read as a null value, unlike
//                          "name=" (an empty text). An invalid QVariant, a null
//                          QJsonValue and a NaN or infinite number are all null.
//   QJsonValue/Object/Array are read as the equivalent variants.
//   anything else          its QVariant text form.
// An empty map or list sends no pair at all.
//
// Escaping: every byte outside A-Z a-z 0-9 - . _ ~ is percent-escaped, in names
// and values alike (so "+" is "%2B" and a space "%20").

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform::net {

struct FormPair {
    QString name;
    std::optional<QString> value;  // nullopt: a null value
    friend bool operator==(const FormPair&, const FormPair&) = default;
};

// The flattened pairs of the parameters, in the order they are sent.
QList<FormPair> flattenParameters(const QVariantMap& parameters);
// The pairs written as "a=1&b%5B%5D=2&c"; the query of a GET, the body of a POST.
QByteArray formEncode(const QVariantMap& parameters);
QByteArray formEncode(const QList<FormPair>& pairs);
// A number in plain decimal, never with an exponent; nullopt for NaN and infinities.
std::optional<QString> plainDecimal(double value);
// The reverse of formEncode: "+" is read as a space, a name without "=" as null.
QList<FormPair> formDecode(const QByteArray& encoded);

}  // namespace platform::net
