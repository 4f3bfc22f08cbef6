/*
 * Turns nested request parameters into an ordered list of name/value pairs, writes such pairs as
 * percent-escaped text, and reads that text back into pairs. flatten() picks a text form by the
 * variant's type and recurses through flattenMap() and flattenList(), which extend the name with a
 * bracketed part and append to the same output list. Decoding stops at the flat pairs: names keep
 * their brackets and the nesting is not rebuilt. Nothing is remembered between calls.
 */
#include "platform/net/form_encoding.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QStringList>

#include <charconv>
#include <cmath>

namespace platform::net {

namespace {

void flatten(const QString& name, const QVariant& value, QList<FormPair>& out);

// An empty prefix marks the top level, where a key stands without brackets. {a: {b: 1}} first
// gives the name "a" and then, with "a" as the prefix, "a[b]".
void flattenMap(const QString& prefix, const QVariantMap& map, QList<FormPair>& out) {
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        flatten(prefix.isEmpty() ? it.key() : prefix + u'[' + it.key() + u']', it.value(), out);
}

// The elements share one name, so their order in the output is what tells them apart. A list
// inside a list gains a second pair of brackets: {a: [[1, 2]]} gives "a[][]" twice.
void flattenList(const QString& name, const QVariantList& list, QList<FormPair>& out) {
    const QString element = name + QStringLiteral("[]");
    for (const QVariant& value : list) flatten(element, value, out);
}

void flatten(const QString& name, const QVariant& value, QList<FormPair>& out) {
    // Without this test an invalid variant would fall to the default case and be sent as an empty
    // text, "name=", instead of a null.
    if (!value.isValid()) {
        out.append({name, std::nullopt});
        return;
    }
    switch (value.typeId()) {
        case QMetaType::Nullptr:
            out.append({name, std::nullopt});
            return;
        case QMetaType::QVariantMap:
            flattenMap(name, value.toMap(), out);
            return;
        case QMetaType::QVariantHash: {
            // Keys in order, as for a map, so a request is the same on every run.
            const QVariantHash hash = value.toHash();
            QVariantMap map;
            for (auto it = hash.constBegin(); it != hash.constEnd(); ++it) map.insert(it.key(), it.value());
            flattenMap(name, map, out);
            return;
        }
        case QMetaType::QJsonObject:
            flattenMap(name, value.toJsonObject().toVariantMap(), out);
            return;
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            flattenList(name, value.toList(), out);
            return;
        case QMetaType::QJsonArray:
            flattenList(name, value.toJsonArray().toVariantList(), out);
            return;
        // Unwraps the JSON value and goes round again, so an object or array held in it reaches
        // the map or list case above.
        case QMetaType::QJsonValue: {
            const QJsonValue json = value.toJsonValue();
            flatten(name, json.isNull() || json.isUndefined() ? QVariant() : json.toVariant(), out);
            return;
        }
        case QMetaType::Bool:
            out.append({name, value.toBool() ? QStringLiteral("1") : QStringLiteral("0")});
            return;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::SChar:
            out.append({name, QString::number(value.toLongLong())});
            return;
        // Kept apart from the signed types: the largest 64-bit value, 18446744073709551615, would
        // come out of toLongLong() as -1.
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar:
            out.append({name, QString::number(value.toULongLong())});
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            // NaN and infinities come back as nullopt, which becomes the pair's null value as it
            // is.
            out.append({name, plainDecimal(value.toDouble())});
            return;
        default:
            out.append({name, value.toString()});
            return;
    }
}

// The bytes of a non-ASCII character fail every range whether char is signed or not, so they are
// escaped.
bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
           c == '~';
}

// Works on UTF-8 bytes, not characters: "é" is the bytes C3 A9 and becomes "%C3%A9". A byte takes
// at most three characters, so the reserved size is enough.
QByteArray escape(const QString& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (unreserved(c)) {
            out.append(c);
        } else {
            // With a signed char the byte C3 is -61, and shifting that would index the table with
            // a negative number.
            const auto byte = static_cast<unsigned char>(c);
            out.append('%').append(kHex[byte >> 4]).append(kHex[byte & 0xF]);
        }
    }
    return out;
}

// The plus signs go first, since decoding can produce new ones that must stay: "a+b%2Bc" becomes
// "a b+c".
QString unescape(QByteArray text) {
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

}  // namespace

std::optional<QString> plainDecimal(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    if (value == 0) return QStringLiteral("0");  // also -0
    // Fixed notation with no precision given: the shortest digits that read
    // back as the same double, written out in full (at most ~330 characters).
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return std::nullopt;
    // to_chars writes no terminating zero, so the length comes from its end pointer.
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QList<FormPair> flattenParameters(const QVariantMap& parameters) {
    QList<FormPair> out;
    flattenMap(QString(), parameters, out);
    return out;
}

QByteArray formEncode(const QList<FormPair>& pairs) {
    QByteArray out;
    for (const FormPair& pair : pairs) {
        if (!out.isEmpty()) out.append('&');
        out.append(escape(pair.name));
        // Keeps null and empty apart: {a: null, b: ""} is written "a&b=".
        if (pair.value) out.append('=').append(escape(*pair.value));
    }
    return out;
}

QByteArray formEncode(const QVariantMap& parameters) { return formEncode(flattenParameters(parameters)); }

// Splits before unescaping, so an escaped "&" or "=" stays part of its text. The first "=" ends
// the name: "a=b=c" gives "a" with the value "b=c". Empty parts are skipped, so "a=1&&b" gives two
// pairs.
QList<FormPair> formDecode(const QByteArray& encoded) {
    QList<FormPair> out;
    for (const QByteArray& part : encoded.split('&')) {
        if (part.isEmpty()) continue;
        const qsizetype equals = part.indexOf('=');
        if (equals < 0) out.append({unescape(part), std::nullopt});
        else out.append({unescape(part.left(equals)), unescape(part.mid(equals + 1))});
    }
    return out;
}

}  // namespace platform::net
