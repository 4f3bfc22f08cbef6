/*
 * Reads property lists in XML and binary form and writes the XML form, with a tree of QVariants as
 * the common shape. readPropertyList picks XmlReader or BinaryReader by the leading bytes; both
 * descend recursively to a bounded depth, keep the text of the first failure and turn it into an
 * Error at the top. XmlWriter walks a tree the other way, refuses what the format cannot hold and
 * names the place in the tree. The file functions add the path to the errors, and writing goes
 * through FileWriter's open, write and commit.
 */
#include "platform/foundation/property_list.h"

#include "platform/foundation/date.h"
#include "platform/foundation/file_writer.h"

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace platform {

namespace {

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 512;
// Julian day number of 1970-01-01.
constexpr qint64 kJulianDayOf1970 = 2440588;

const QString kCorruptDescription = QStringLiteral("The data couldn't be read because it isn't in the correct format.");

// For input that breaks the format. Well-formed input with a value or version that has no
// counterpart here gets unsupported() instead, so a caller can tell the two apart by the code.
Error corrupt(const QString& reason) {
    return Error::make(kPropertyListErrorDomain, PropertyListCorruptError, kCorruptDescription, reason);
}

Error unsupported(const QString& description, const QString& reason) {
    return Error::make(kPropertyListErrorDomain, PropertyListUnsupportedError, description, reason);
}

// QXmlStreamReader answers a null text for an empty element; a read string is never null.
QString nonNull(QString s) { return s.isNull() ? QString(QLatin1String("")) : s; }

// ---- dates -----------------------------------------------------------------

bool twoDigits(QStringView s, qsizetype at, int& out) {
    // There is no length check here: the caller makes sure that at + 1 lies within the text.
    const QChar a = s[at], b = s[at + 1];
    // isDigit() also accepts the digits of other scripts, which the subtraction below would turn
    // into wrong numbers; the comparison with '9' leaves only ASCII ones.
    if (!a.isDigit() || !b.isDigit() || a.unicode() > '9' || b.unicode() > '9') return false;
    out = (a.unicode() - '0') * 10 + (b.unicode() - '0');
    return true;
}

// "yyyy-MM-ddTHH:mm:ssZ", UTC, whole seconds.
std::optional<Date> parseXmlDate(QStringView s) {
    // The exact length makes each fixed index below valid, and it rules out fractions of a second
    // and numeric zone offsets.
    if (s.size() != 20 || s[4] != u'-' || s[7] != u'-' || s[10] != u'T' || s[13] != u':' || s[16] != u':' || s[19] != u'Z')
        return std::nullopt;
    int c = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!twoDigits(s, 0, c) || !twoDigits(s, 2, y) || !twoDigits(s, 5, mo) || !twoDigits(s, 8, d) || !twoDigits(s, 11, h) ||
        !twoDigits(s, 14, mi) || !twoDigits(s, 17, sec))
        return std::nullopt;
    // The year is read as two pairs: "2024" gives c = 20 and y = 24, and 20 * 100 + 24 puts it
    // together.
    const QDate date(c * 100 + y, mo, d);
    // QDate turns away days such as 30 February and the year 0. A leap second written as 60 is
    // refused as well.
    if (!date.isValid() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
    // For 1970-01-02T00:01:05Z the Julian day is 2440589, so days is 1 and the result 86400 + 60 +
    // 5 = 86465 seconds.
    const qint64 days = date.toJulianDay() - kJulianDayOf1970;
    return Date::fromUnixSeconds(double(days * 86400 + h * 3600 + mi * 60 + sec));
}

std::optional<QString> formatXmlDate(const Date& date) {
    // Rounds down rather than toward zero, so a time before 1970 stays in the second it lies in:
    // -0.5 becomes -1.
    const double unix = std::floor(date.unixSeconds());
    // Years 1 to 9999 only: the text form has four year digits.
    if (!std::isfinite(unix) || unix < -62135596800.0 || unix > 253402300799.0) return std::nullopt;
    const qint64 total = qint64(unix);
    qint64 days = total / 86400;
    qint64 secs = total % 86400;
    // Integer division truncates toward zero, so times before 1970 leave a negative rest. For -1,
    // days is 0 and secs is -1, which become day -1 and 86399, written as 1969-12-31T23:59:59Z.
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    const QDate d = QDate::fromJulianDay(days + kJulianDayOf1970);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), int(secs / 3600),
                             int(secs / 60 % 60), int(secs % 60));
}

// ---- XML reading -----------------------------------------------------------

class XmlReader {
public:
    explicit XmlReader(const QByteArray& bytes) : m_reader(bytes) {}

    // The tree is handed out only once the whole document has been read, so a fault near the end
    // gives an invalid QVariant and not a partial tree.
    QVariant read(Error* error) {
        QVariant result;
        if (readDocument(result)) return result;
        setError(error, corrupt(m_failure));
        return QVariant();
    }

private:
    // Keeps the first failure, because the innermost call knows the cause. An error of the stream
    // reader goes before the given text, since malformed XML also shows up as an unexpected token;
    // that is why readText can pass an empty text.
    bool fail(const QString& what) {
        if (m_failure.isEmpty()) {
            m_failure = m_reader.hasError()
                            ? QStringLiteral("XML error at line %1: %2").arg(m_reader.lineNumber()).arg(m_reader.errorString())
                            : QStringLiteral("%1 at line %2").arg(what).arg(m_reader.lineNumber());
        }
        return false;
    }

    // The next token that matters: comments, processing instructions, the
    // document type and white space between elements are skipped.
    QXmlStreamReader::TokenType next() {
        for (;;) {
            const auto t = m_reader.readNext();
            switch (t) {
                case QXmlStreamReader::Comment:
                case QXmlStreamReader::ProcessingInstruction:
                case QXmlStreamReader::DTD:
                case QXmlStreamReader::StartDocument:
                    continue;
                case QXmlStreamReader::Characters:
                    // Text other than white space is handed back, so stray words between elements
                    // become an error in the caller instead of being dropped.
                    if (m_reader.isWhitespace()) continue;
                    return t;
                default:
                    // Invalid and EndDocument come through here too, so broken or cut-off input
                    // ends the loop.
                    return t;
            }
        }
    }

    // Accepts one plist element around exactly one value. The token after the value has to be the
    // end of the plist, and the one after that the end of the document.
    bool readDocument(QVariant& out) {
        if (next() != QXmlStreamReader::StartElement) return fail(QStringLiteral("no root element"));
        if (m_reader.name() != u"plist") return fail(QStringLiteral("the root element is not a plist"));
        if (next() != QXmlStreamReader::StartElement) return fail(QStringLiteral("the plist holds no value"));
        if (!readValue(out, 0)) return false;
        if (next() != QXmlStreamReader::EndElement) return fail(QStringLiteral("more than one value in the plist"));
        if (next() != QXmlStreamReader::EndDocument || m_reader.hasError())
            return fail(QStringLiteral("content after the plist"));
        return true;
    }

    bool readText(QString& out) {
        // Joins the pieces of text around comments and leaves the reader on the end tag. A child
        // element is an error, so <string>a<b/></string> is refused.
        out = m_reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_reader.hasError()) return fail(QString());
        out = nonNull(out);
        return true;
    }

    // The reader stands on a value's start element; it is left on its end element.
    bool readValue(QVariant& out, int depth) {
        // The root value has depth 0, so values down to depth 512 are read and deeper ones
        // refused. As readArray and readDict come back here for each element, this one test bounds
        // the whole recursion.
        if (depth > kMaxDepth) return fail(QStringLiteral("nesting too deep"));
        const QString name = m_reader.name().toString();
        if (name == u"dict") return readDict(out, depth);
        if (name == u"array") return readArray(out, depth);
        QString text;
        if (!readText(text)) return false;
        if (name == u"string") {
            out = text;
        } else if (name == u"integer") {
            // White space around a number, a real or a date is tolerated, while a string above
            // keeps its own.
            const std::optional<qint64> v = parseInteger(text.trimmed());
            // Quotes at most 40 characters, so a huge element does not fill the error text.
            if (!v) return fail(QStringLiteral("bad integer \"%1\"").arg(text.left(40)));
            out = QVariant::fromValue<qint64>(*v);
        } else if (name == u"real") {
            const std::optional<double> v = parseReal(text.trimmed());
            if (!v) return fail(QStringLiteral("bad real \"%1\"").arg(text.left(40)));
            out = *v;
        } else if (name == u"true" || name == u"false") {
            // <true/> arrives as an element with empty text, so this refuses something like
            // <true>no</true>.
            if (!text.trimmed().isEmpty()) return fail(QStringLiteral("text inside <%1/>").arg(name));
            out = (name == u"true");
        } else if (name == u"date") {
            const std::optional<Date> d = parseXmlDate(QStringView(text).trimmed());
            if (!d) return fail(QStringLiteral("bad date \"%1\"").arg(text.left(40)));
            out = QVariant::fromValue(*d);
        } else if (name == u"data") {
            QByteArray base64 = text.toLatin1();
            // Long data is commonly wrapped and indented. The strict decoding below stops at the
            // first character that is not base64, white space included, so the white space is
            // taken out first.
            base64.erase(std::remove_if(base64.begin(), base64.end(),
                                        [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }),
                         base64.end());
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) return fail(QStringLiteral("bad base64 data"));
            out = QByteArray(*decoded);
        } else {
            return fail(QStringLiteral("unknown element <%1>").arg(name));
        }
        return true;
    }

    bool readArray(QVariant& out, int depth) {
        QVariantList list;
        for (;;) {
            const auto t = next();
            // Each readValue leaves the reader on the end element of what it read, so an end
            // element met here is the array's own.
            if (t == QXmlStreamReader::EndElement) break;
            if (t != QXmlStreamReader::StartElement) return fail(QStringLiteral("unexpected content in an array"));
            QVariant v;
            if (!readValue(v, depth + 1)) return false;
            list.append(v);
        }
        out = list;
        return true;
    }

    bool readDict(QVariant& out, int depth) {
        QVariantMap map;
        for (;;) {
            const auto t = next();
            if (t == QXmlStreamReader::EndElement) break;
            if (t != QXmlStreamReader::StartElement || m_reader.name() != u"key")
                return fail(QStringLiteral("a dict entry without a key"));
            QString key;
            if (!readText(key)) return false;
            // Anything but a start element means that the key stands alone, for instance as the
            // last thing in the dict.
            if (next() != QXmlStreamReader::StartElement)
                return fail(QStringLiteral("the key \"%1\" has no value").arg(key.left(40)));
            QVariant v;
            if (!readValue(v, depth + 1)) return false;
            // For a key given twice the later value replaces the earlier one.
            map.insert(key, v);
        }
        out = map;
        return true;
    }

    // Hexadecimal digits are read as an unsigned magnitude and the sign is applied afterwards.
    // Decimal text goes to toLongLong with its sign still on, which checks the range by itself.
    static std::optional<qint64> parseInteger(const QString& s) {
        bool ok = false;
        qint64 v = 0;
        QStringView digits(s);
        bool negative = false;
        if (digits.startsWith(u'-') || digits.startsWith(u'+')) {
            negative = digits.startsWith(u'-');
            digits = digits.mid(1);
        }
        // Refuses an empty text, a lone sign and a doubled one such as "--5".
        if (digits.isEmpty() || digits.startsWith(u'-') || digits.startsWith(u'+')) return std::nullopt;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            const quint64 u = digits.mid(2).toULongLong(&ok, 16);
            if (!ok) return std::nullopt;
            if (negative) {
                // The negative side reaches one further than the positive one:
                // "-0x8000000000000000" gives u = 2^63, and 0 - u in unsigned arithmetic is 2^63
                // again, which converts to the smallest qint64.
                if (u > quint64(std::numeric_limits<qint64>::max()) + 1) return std::nullopt;
                v = qint64(0 - u);
            } else {
                if (u > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
                v = qint64(u);
            }
            return v;
        }
        v = s.toLongLong(&ok, 10);
        if (!ok) return std::nullopt;
        return v;
    }

    static std::optional<double> parseReal(const QString& s) {
        const QString lower = s.toLower();
        if (lower == u"nan") return std::numeric_limits<double>::quiet_NaN();
        if (lower == u"inf" || lower == u"+inf" || lower == u"infinity" || lower == u"+infinity")
            return std::numeric_limits<double>::infinity();
        if (lower == u"-inf" || lower == u"-infinity") return -std::numeric_limits<double>::infinity();
        bool ok = false;
        const double v = s.toDouble(&ok);
        if (!ok) return std::nullopt;
        return v;
    }

    QXmlStreamReader m_reader;
    QString m_failure;
};

// ---- binary reading --------------------------------------------------------

// "bplist00": header, objects, offset table, 32-byte trailer. Every offset,
// count and reference is checked against the bytes that can hold it, each
// object is read once (shared references stay shared and cheap) and an object
// reached again while it is being read is a cycle.
class BinaryReader {
public:
    // Points into the caller's bytes without copying them, so they must outlive the reader.
    explicit BinaryReader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const uchar*>(bytes.constData())), m_size(quint64(bytes.size())) {}

    QVariant read(Error* error) {
        QVariant result;
        // The trailer has to be accepted first: reading objects relies on the sizes, counts and
        // vectors it sets up.
        if (readTrailer() && readObject(m_top, 0, result)) return result;
        setError(error, m_unsupported
                            ? unsupported(QStringLiteral("The property list holds a value that cannot be read."), m_failure)
                            : corrupt(m_failure));
        return QVariant();
    }

private:
    bool fail(const QString& why) {
        if (m_failure.isEmpty()) m_failure = QStringLiteral("binary property list: ") + why;
        return false;
    }

    // Reads n bytes, at most 8, as a big-endian number: 01 02 gives 258. It checks no bounds, so a
    // caller has to make sure of the range first.
    quint64 be(quint64 pos, unsigned n) const {
        quint64 v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 8) | m_data[pos + i];
        return v;
    }

    bool readTrailer() {
        // The smallest file has the 8-byte header, one byte of object, one byte of offset table
        // and the 32-byte trailer.
        if (m_size < 8 + 2 + 32) return fail(QStringLiteral("too short"));
        const quint64 t = m_size - 32;
        // Counted from the start of the trailer, byte 6 is the size of an offset, byte 7 the size
        // of a reference, and three 8-byte numbers follow at 8, 16 and 24.
        m_offsetSize = m_data[t + 6];
        m_refSize = m_data[t + 7];
        const quint64 count = be(t + 8, 8);
        m_top = be(t + 16, 8);
        m_tableOffset = be(t + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(QStringLiteral("bad integer sizes in the trailer"));
        // The 9 leaves at least one object byte after the header, and the table has to start
        // before the trailer or right at it.
        if (m_tableOffset < 9 || m_tableOffset > t) return fail(QStringLiteral("offset table out of range"));
        // Dividing the room avoids the overflow that count * m_offsetSize could run into. With the
        // trailer at 100, the table at 80 and 2-byte offsets, at most 10 objects fit. It also
        // keeps the two vectors below in proportion to the size of the input.
        if (count == 0 || count > (t - m_tableOffset) / m_offsetSize)
            return fail(QStringLiteral("object count does not fit the offset table"));
        if (m_top >= count) return fail(QStringLiteral("top object out of range"));
        m_count = count;
        m_state.assign(count, Unread);
        m_values.resize(count);
        return true;
    }

    // Object bytes lie between the header and the offset table.
    bool fits(quint64 pos, quint64 n) const { return pos <= m_tableOffset && n <= m_tableOffset - pos; }

    // The length of a data, string, array or dict object: the marker's low
    // nibble, or an integer object after the marker when that nibble is 0xF.
    bool readLength(quint64& pos, unsigned nibble, quint64& length) {
        // A nibble of 3 is the length 3 itself. The nibble 0xF followed by the marker 0x11 and the
        // bytes 01 00 gives 256, and pos then stands on the first byte of the content.
        if (nibble != 0xF) {
            length = nibble;
            return true;
        }
        if (!fits(pos, 1)) return fail(QStringLiteral("length out of range"));
        const uchar marker = m_data[pos++];
        // Only integers of 1, 2, 4 or 8 bytes are taken as a length, the sizes that fit the 64-bit
        // result.
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3) return fail(QStringLiteral("bad length marker"));
        const unsigned n = 1u << (marker & 0x0F);
        if (!fits(pos, n)) return fail(QStringLiteral("length out of range"));
        length = be(pos, n);
        pos += n;
        return true;
    }

    bool readRefs(quint64 pos, quint64 n, std::vector<quint64>& refs) {
        // The subtraction cannot wrap, because parseObject and readLength leave pos at or before
        // the table. The test comes before the resize, so a wrong count cannot ask for more memory
        // than the bytes present would justify.
        if (n > (m_tableOffset - pos) / m_refSize) return fail(QStringLiteral("element count out of range"));
        refs.resize(n);
        for (quint64 i = 0; i < n; ++i) {
            refs[i] = be(pos + i * m_refSize, m_refSize);
            // Checked here, and for the top object in readTrailer, so that readObject can index
            // m_state and m_values without a test of its own.
            if (refs[i] >= m_count) return fail(QStringLiteral("object reference out of range"));
        }
        return true;
    }

    bool readObject(quint64 index, int depth, QVariant& out) {
        if (m_state[index] == Done) {
            out = m_values[index];
            return true;
        }
        if (m_state[index] == Reading) return fail(QStringLiteral("object %1 contains itself").arg(index));
        if (depth > kMaxDepth) return fail(QStringLiteral("nesting too deep"));
        // Marked before its children are read, so that a path leading back here is noticed. After
        // a failure the mark stays, which does not matter as the failure ends the whole read.
        m_state[index] = Reading;
        if (!parseObject(index, depth, out)) return false;
        m_state[index] = Done;
        m_values[index] = out;
        return true;
    }

    bool parseObject(quint64 index, int depth, QVariant& out) {
        // The table holds one offset per object: with 2-byte offsets and the table at 80, the
        // offset of object 3 is at 86.
        quint64 pos = be(m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (pos < 8 || pos >= m_tableOffset) return fail(QStringLiteral("object %1 offset out of range").arg(index));
        const uchar marker = m_data[pos++];
        // The high nibble is the kind and the low one a size or length: 0x53 is a Latin-1 string
        // of 3 characters.
        const unsigned kind = marker >> 4, nibble = marker & 0x0F;
        switch (kind) {
            case 0x0:
                if (marker == 0x08 || marker == 0x09) {
                    out = (marker == 0x09);
                    return true;
                }
                // Makes read() report a value that cannot be read instead of corrupt data.
                m_unsupported = true;
                return fail(QStringLiteral("unsupported marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
            case 0x1: {
                if (nibble > 4) return fail(QStringLiteral("bad integer size"));
                // The nibble is the exponent of the size: 0 to 4 stand for 1, 2, 4, 8 and 16
                // bytes.
                const unsigned n = 1u << nibble;
                if (!fits(pos, n)) return fail(QStringLiteral("integer out of range"));
                if (n < 8) {
                    // Integers shorter than 8 bytes are unsigned: a single byte FF is 255, while
                    // eight bytes FF are -1 in the branch below.
                    out = QVariant::fromValue<qint64>(qint64(be(pos, n)));
                } else if (n == 8) {
                    out = QVariant::fromValue<qint64>(qint64(be(pos, 8)));
                } else {
                    const quint64 high = be(pos, 8), low = be(pos + 8, 8);
                    // A 16-byte integer fits when its high half only extends the sign of the low
                    // half: all zeros with the low half's top bit clear, or all ones with it set.
                    // The value 2^63 has a high half of 0 but that top bit set, so it is refused.
                    const bool fitsSigned = (high == 0 && qint64(low) >= 0) || (high == ~quint64(0) && qint64(low) < 0);
                    if (!fitsSigned) {
                        m_unsupported = true;
                        return fail(QStringLiteral("integer beyond 64 bits"));
                    }
                    out = QVariant::fromValue<qint64>(qint64(low));
                }
                return true;
            }
            case 0x2: {
                if (nibble == 2 && fits(pos, 4)) {
                    const quint32 bits = quint32(be(pos, 4));
                    float f;
                    // Copying the bits gives the float of that pattern; a conversion would turn
                    // the integer's value into a float instead.
                    std::memcpy(&f, &bits, 4);
                    out = double(f);
                    return true;
                }
                if (nibble == 3 && fits(pos, 8)) {
                    out = readDouble(pos);
                    return true;
                }
                return fail(QStringLiteral("bad real"));
            }
            case 0x3: {
                if (marker != 0x33 || !fits(pos, 8)) return fail(QStringLiteral("bad date"));
                const double seconds = readDouble(pos);
                // NaN and infinity are valid doubles but no points in time.
                if (!std::isfinite(seconds)) return fail(QStringLiteral("bad date"));
                out = QVariant::fromValue(Date::fromReferenceSeconds(seconds));
                return true;
            }
            case 0x4:
            case 0x5:
            case 0x6: {
                quint64 length = 0;
                if (!readLength(pos, nibble, length)) return false;
                // The length of kind 6 counts UTF-16 units of two bytes, so a length of 5 needs 10
                // bytes. The room is divided by the unit, as length * unit could overflow.
                const quint64 unit = (kind == 0x6) ? 2 : 1;
                if (length > (m_tableOffset - std::min(pos, m_tableOffset)) / unit)
                    return fail(QStringLiteral("object %1 length out of range").arg(index));
                const char* start = reinterpret_cast<const char*>(m_data + pos);
                if (kind == 0x4) {
                    out = QByteArray(start, qsizetype(length));
                } else if (kind == 0x5) {
                    out = nonNull(QString::fromLatin1(start, qsizetype(length)));
                } else {
                    QString s(qsizetype(length), Qt::Uninitialized);
                    // Putting each unit together from its bytes makes the result independent of
                    // the machine's own byte order.
                    for (quint64 i = 0; i < length; ++i) s[qsizetype(i)] = QChar(char16_t(be(pos + 2 * i, 2)));
                    out = nonNull(s);
                }
                return true;
            }
            case 0xA: {
                quint64 length = 0;
                std::vector<quint64> refs;
                // The references are collected and checked before the first child is read, so the
                // reserve below works with a length already known to fit the file.
                if (!readLength(pos, nibble, length) || !readRefs(pos, length, refs)) return false;
                QVariantList list;
                list.reserve(qsizetype(length));
                for (quint64 r : refs) {
                    QVariant v;
                    if (!readObject(r, depth + 1, v)) return false;
                    list.append(v);
                }
                out = list;
                return true;
            }
            case 0xD: {
                quint64 length = 0;
                std::vector<quint64> refs;
                if (!readLength(pos, nibble, length)) return false;
                // Guards the doubling in the next step: a length of 2^63 would wrap to 0
                // references, and the loop would then index an empty vector.
                if (length > std::numeric_limits<quint64>::max() / 2) return fail(QStringLiteral("element count out of range"));
                if (!readRefs(pos, length * 2, refs)) return false;
                QVariantMap map;
                for (quint64 i = 0; i < length; ++i) {
                    QVariant key, value;
                    // All key references come first and all value references after them: with 2
                    // entries, refs[0] and refs[1] are the keys, refs[2] and refs[3] their values.
                    if (!readObject(refs[i], depth + 1, key)) return false;
                    if (key.typeId() != QMetaType::QString) return fail(QStringLiteral("a dict key is not a string"));
                    if (!readObject(refs[length + i], depth + 1, value)) return false;
                    map.insert(key.toString(), value);
                }
                out = map;
                return true;
            }
            default:
                m_unsupported = true;
                return fail(QStringLiteral("unsupported marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
        }
    }

    double readDouble(quint64 pos) const {
        const quint64 bits = be(pos, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }

    enum State : quint8 { Unread, Reading, Done };

    const uchar* m_data;
    quint64 m_size;
    unsigned m_offsetSize = 0, m_refSize = 0;
    quint64 m_count = 0, m_top = 0, m_tableOffset = 0;
    // This and m_values have one element for each object in the file, at the index that references
    // use.
    std::vector<quint8> m_state;
    std::vector<QVariant> m_values;
    QString m_failure;
    bool m_unsupported = false;
};

// ---- XML writing -----------------------------------------------------------

// XML 1.0 cannot hold most control characters, U+FFFE, U+FFFF or unpaired surrogates.
bool isXmlText(const QString& s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == 0xFFFE || c == 0xFFFF) return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode())) return false;
            // Steps over the low half of the pair, which would otherwise be met alone on the next
            // turn and refused.
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Writes into the given byte array while it walks the value, so after a failure the array holds an
// unfinished document, which writePropertyList drops. The failure text starts with the path to the
// value, such as: the top value["a"][2]: a null value.
class XmlWriter {
public:
    explicit XmlWriter(QByteArray* out) : m_writer(out) {
        m_writer.setAutoFormatting(true);
        m_writer.setAutoFormattingIndent(-1);  // one tab per level
    }

    bool write(const QVariant& value, Error* error) {
        m_writer.writeStartDocument();
        m_writer.writeStartElement(QStringLiteral("plist"));
        m_writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
        if (!writeValue(value, 0, QStringLiteral("the top value"))) {
            setError(error, unsupported(QStringLiteral("The property list could not be written."), m_failure));
            return false;
        }
        m_writer.writeEndElement();
        m_writer.writeEndDocument();
        return !m_writer.hasError();
    }

private:
    // Needs no test for an earlier failure, as the callers of a failed writeText or writeValue
    // return at once without adding a text of their own.
    bool fail(const QString& why) {
        m_failure = why;
        return false;
    }

    // A carriage return is written as a character reference so that reading
    // gives it back instead of a line feed.
    bool writeText(const QString& element, const QString& text, const QString& where) {
        if (!isXmlText(text)) return fail(where + QStringLiteral(": text with a character XML cannot hold"));
        m_writer.writeStartElement(element);
        // "a\rb" splits into "a" and "b" with one reference between them. A text that ends in a
        // carriage return has an empty last part, for which only the reference is written.
        const QStringList parts = text.split(QLatin1Char('\r'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) m_writer.writeEntityReference(QStringLiteral("#13"));
            if (!parts[i].isEmpty()) m_writer.writeCharacters(parts[i]);
        }
        m_writer.writeEndElement();
        return true;
    }

    bool writeValue(const QVariant& v, int depth, const QString& where) {
        // Counts depth as the readers do, so a tree accepted here is not too deep to be read back.
        if (depth > kMaxDepth) return fail(where + QStringLiteral(": nesting too deep"));
        // Goes by the type the variant holds, not by what it could convert to, so a bool does not
        // end up as an integer or a number as a string.
        const int type = v.typeId();
        switch (type) {
            case QMetaType::QString:
                return writeText(QStringLiteral("string"), v.toString(), where);
            case QMetaType::Bool:
                m_writer.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
                return true;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Long:
            case QMetaType::LongLong:
                // Each type in this group fits a qint64, the unsigned ones being narrower.
                m_writer.writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong()));
                return true;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                const quint64 u = v.toULongLong();
                // Both readers give integers as qint64, so a larger value could not be read back.
                if (u > quint64(std::numeric_limits<qint64>::max()))
                    return fail(where + QStringLiteral(": integer beyond the signed 64-bit range"));
                m_writer.writeTextElement(QStringLiteral("integer"), QString::number(u));
                return true;
            }
            case QMetaType::Double:
            case QMetaType::Float:
                // A float is widened first and written with the digits of the double: 0.1f becomes
                // 0.10000000149011612.
                m_writer.writeTextElement(QStringLiteral("real"), realText(v.toDouble()));
                return true;
            case QMetaType::QByteArray:
                m_writer.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
                return true;
            case QMetaType::QVariantList:
            case QMetaType::QStringList: {
                const QVariantList list = v.toList();
                m_writer.writeStartElement(QStringLiteral("array"));
                for (qsizetype i = 0; i < list.size(); ++i)
                    if (!writeValue(list[i], depth + 1, where + QStringLiteral("[%1]").arg(i))) return false;
                m_writer.writeEndElement();
                return true;
            }
            case QMetaType::QVariantMap:
            case QMetaType::QVariantHash: {
                // A hash is written in key order too, so the same values give the same file.
                const QVariantMap map = (type == QMetaType::QVariantMap) ? v.toMap() : hashToMap(v.toHash());
                m_writer.writeStartElement(QStringLiteral("dict"));
                for (auto it = map.cbegin(); it != map.cend(); ++it) {
                    // The key becomes part of the path for messages, cut to 40 characters; the
                    // element below gets it whole.
                    const QString at = where + QStringLiteral("[\"%1\"]").arg(it.key().left(40));
                    if (!writeText(QStringLiteral("key"), it.key(), at)) return false;
                    if (!writeValue(it.value(), depth + 1, at)) return false;
                }
                m_writer.writeEndElement();
                return true;
            }
            default:
                break;
        }
        // The id of this type is only known at run time, so it cannot be a case label in the
        // switch above.
        if (type == qMetaTypeId<Date>()) {
            const std::optional<QString> text = formatXmlDate(v.value<Date>());
            if (v.value<Date>().isNull() || !text) return fail(where + QStringLiteral(": no date, or a date out of range"));
            m_writer.writeTextElement(QStringLiteral("date"), *text);
            return true;
        }
        // An invalid QVariant, also one inside a list or a map, has no element to stand for it and
        // fails the whole write.
        if (!v.isValid()) return fail(where + QStringLiteral(": a null value"));
        return fail(where + QStringLiteral(": a value of type %1").arg(QString::fromLatin1(v.metaType().name())));
    }

    static QVariantMap hashToMap(const QVariantHash& hash) {
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) map.insert(it.key(), it.value());
        return map;
    }

    static QString realText(double d) {
        if (std::isnan(d)) return QStringLiteral("nan");
        if (std::isinf(d)) return d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
        // Writes the fewest digits that read back as the same double, so 0.1 stays "0.1".
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }

    QXmlStreamWriter m_writer;
    QString m_failure;
};

}  // namespace

// The format is set before the content is read, so a caller learns it even when reading fails; for
// empty input it is left as it was. Whatever does not begin with "bplist" goes to the XML reader,
// which reports an error if it is something else.
QVariant readPropertyList(const QByteArray& bytes, Error* error, PropertyListFormat* format) {
    if (bytes.isEmpty()) {
        setError(error, corrupt(QStringLiteral("no bytes")));
        return QVariant();
    }
    if (bytes.startsWith("bplist")) {
        if (format) *format = PropertyListFormat::Binary;
        if (!bytes.startsWith("bplist00")) {
            // The two bytes after "bplist" can have any value, so the message gives them in
            // hexadecimal: a version "15" shows as 3135.
            setError(
                error,
                unsupported(
                    QStringLiteral("The property list is of a version that cannot be read."),
                    QStringLiteral("binary property list version \"%1\"").arg(QString::fromLatin1(bytes.mid(6, 2).toHex()))));
            return QVariant();
        }
        return BinaryReader(bytes).read(error);
    }
    if (format) *format = PropertyListFormat::Xml;
    return XmlReader(bytes).read(error);
}

QVariant readPropertyListFromFile(const QString& path, Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Error e = Error::make(kPropertyListErrorDomain, PropertyListFileReadError, QStringLiteral("The file couldn't be opened."),
                              file.errorString());
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return QVariant();
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so a read that broke off can only be told from
    // the file's error state.
    if (file.error() != QFileDevice::NoError) {
        Error e = Error::make(kPropertyListErrorDomain, PropertyListFileReadError, QStringLiteral("The file couldn't be read."),
                              file.errorString());
        e.userInfo().insert(Error::kFilePathKey, path);
        setError(error, e);
        return QVariant();
    }
    // A local error is filled first, so the failure is noticed and the path added whether or not
    // the caller asked for the error.
    Error readError;
    QVariant value = readPropertyList(bytes, &readError);
    if (!readError.isNull()) {
        readError.userInfo().insert(Error::kFilePathKey, path);
        setError(error, readError);
    }
    return value;
}

QByteArray writePropertyList(const QVariant& value, Error* error) {
    QByteArray out;
    XmlWriter writer(&out);
    // An empty array stands for failure, as a written list has at least its plist element.
    // writePropertyListToFile relies on this.
    if (!writer.write(value, error)) return QByteArray();
    return out;
}

bool writePropertyListToFile(const QVariant& value, const QString& path, Error* error) {
    // The bytes are complete before the file is opened, so a value that cannot be written leaves
    // the path untouched.
    const QByteArray bytes = writePropertyList(value, error);
    if (bytes.isEmpty()) return false;
    FileWriter file(path);
    if (!file.open() || !file.write(bytes) || !file.commit()) {
        // A full disk is said as such; the system's reason stays the failure reason.
        const Error& why = file.error();
        Error e = Error::make(kPropertyListErrorDomain, PropertyListFileWriteError,
                              isDiskFull(why) ? why.localizedDescription() : QStringLiteral("The file couldn't be saved."),
                              why.localizedFailureReason());
        e.userInfo().insert(Error::kFilePathKey, path);
        e.userInfo().insert(Error::kUnderlyingErrorKey, QVariant::fromValue(why));
        setError(error, e);
        return false;
    }
    return true;
}

}  // namespace platform
