#pragma once
// Reads JSON from a device a buffer at a time: whole values checked against the
// grammar (and their bytes kept when asked), objects walked key by key and arrays
// entry by entry, so that an answer of a million entries is read holding one
// entry at a time, never the whole document.

#include "platform/net/http_request.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>
#include <QJsonValue>
#include <QString>

#include <cctype>
#include <cstring>
#include <functional>
#include <optional>

class JsonStreamReader {
public:
    // Deeper nesting than any answer of the service has; a hostile one stops here
    // rather than at the end of the stack.
    static constexpr int kMaxDepth = 256;
    // What a key and a value read into memory may take at most, unless told.
    static constexpr qsizetype kLongestKey = 1024;
    static constexpr qsizetype kLongestEntry = 1 << 20;

    explicit JsonStreamReader(QIODevice& device) : m_device(device) {}

    // The text is one JSON value, of no more values than parseJsonText takes
    // (counted first), checked without being parsed into memory; why not in *problem.
    static bool isOneValue(const QByteArray& text, QString* problem) {
        if (const qsizetype limit = platform::net::defaultJsonValueLimit(); platform::net::jsonValueCountBound(text) > limit) {
            *problem = QStringLiteral("The answer is not read: it holds more than %1 values").arg(limit);
            return false;
        }
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        JsonStreamReader reader(buffer);
        if (reader.value(nullptr) && reader.atEnd()) return true;
        *problem = QStringLiteral("The answer is not JSON: %1")
                       .arg(reader.problem.isEmpty() ? QStringLiteral("more than one value") : reader.problem);
        return false;
    }

    QString problem;

    // The next byte after white space, not taken; 0 at the end.
    char peek() {
        skipSpace();
        const int c = look();
        return c < 0 ? '\0' : char(c);
    }
    bool take(char expected) {
        if (peek() != expected) return fail(QStringLiteral("'%1' expected").arg(QLatin1Char(expected)));
        ++m_at;
        return true;
    }
    bool atEnd() { return peek() == '\0'; }
    qint64 position() const { return m_base + m_at; }
    bool seek(qint64 position) {
        if (!m_device.seek(position)) return fail(QStringLiteral("cannot go back in the file"));
        m_base = position;
        m_buffer.clear();
        m_at = 0;
        return true;
    }

    // One whole value, its bytes appended to *out when given.
    bool value(QByteArray* out, int depth = 0) {
        if (depth > kMaxDepth) return fail(QStringLiteral("nested too deeply"));
        switch (peek()) {
            case '{':
                return container(out, depth, '}', true);
            case '[':
                return container(out, depth, ']', false);
            case '"':
                return string(out);
            case 't':
                return literal(out, "true");
            case 'f':
                return literal(out, "false");
            case 'n':
                return literal(out, "null");
            case '\0':
                return fail(QStringLiteral("the text ends before a value"));
            default:
                return number(out);
        }
    }
    // A string value's text; one longer than `keep` characters is read to its end but
    // not kept (cut() tells).
    std::optional<QString> text(qsizetype keep = kLongestKey) {
        QByteArray raw;
        // The quotes are not the text's; an escape takes up to six bytes a character.
        const bool read = peek() == '"' && keeping(6 * keep + 2, [&] { return string(&raw); });
        if (!read) {
            fail(QStringLiteral("a string expected"));
            return std::nullopt;
        }
        const auto decoded = m_cut ? std::optional<QJsonValue>(QJsonValue()) : platform::net::parseJsonText(raw);
        if (decoded && decoded->toString().size() > keep) m_cut = true;
        if (m_cut) return QString();
        return decoded ? std::optional<QString>(decoded->toString()) : std::nullopt;
    }
    // A string value's first `keep` characters (or all of a shorter one), however
    // long it is; *length is how many characters it has in all (UTF-16 code units).
    std::optional<QString> textStart(qsizetype keep, qsizetype* length) {
        QByteArray raw;
        // One character more than kept, so that a last one the cut left half of is not missed.
        const bool read = peek() == '"' && keeping(6 * (keep + 1) + 1, [&] { return string(&raw); });
        if (!read) {
            fail(QStringLiteral("a string expected"));
            return std::nullopt;
        }
        *length = m_units;
        if (m_cut) raw = closedStart(raw);
        const QString text = platform::net::parseJsonText(raw).value_or(QJsonValue()).toString();
        if (text.size() <= keep) return text;
        // Never half of a pair at the cut.
        return text.left(text.at(keep - 1).isHighSurrogate() ? keep - 1 : keep);
    }
    // One value, read into a JSON value; one longer than `keep` bytes is checked
    // and passed over, not kept (cut() tells, and the answer is null).
    std::optional<QJsonValue> json(qsizetype keep = kLongestEntry) {
        QByteArray raw;
        if (!keeping(keep, [&] { return value(&raw); })) return std::nullopt;
        if (m_cut) return QJsonValue();
        return platform::net::parseJsonText(raw, &problem);
    }
    bool cut() const { return m_cut; }
    // Walks an object: each key's value is left for `member`, which must read or
    // pass over it (false stops the walk).
    bool members(const std::function<bool(const QString& key)>& member) {
        if (!take('{')) return false;
        if (peek() == '}') return take('}');
        for (;;) {
            const auto key = text();
            if (!key || !take(':') || !member(*key)) return false;
            if (peek() == ',') {
                take(',');
                continue;
            }
            return take('}');
        }
    }
    // Walks an array: `element` must read or pass over each entry.
    bool elements(const std::function<bool()>& element) {
        if (!take('[')) return false;
        if (peek() == ']') return take(']');
        for (;;) {
            if (!element()) return false;
            if (peek() == ',') {
                take(',');
                continue;
            }
            return take(']');
        }
    }

private:
    template <class Read>
    bool keeping(qsizetype keep, const Read& read) {
        m_keep = keep;
        m_cut = false;
        const bool ok = read();
        m_keep = -1;
        return ok;
    }
    int look() {
        if (m_at >= m_buffer.size() && !refill()) return -1;
        return uchar(m_buffer.at(m_at));
    }
    int get() {
        const int c = look();
        if (c >= 0) ++m_at;
        return c;
    }
    bool refill() {
        m_base += m_buffer.size();
        m_buffer = m_device.read(1 << 16);
        m_at = 0;
        return !m_buffer.isEmpty();
    }
    void skipSpace() {
        for (int c = look(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = look()) ++m_at;
    }
    bool fail(const QString& why) {
        if (problem.isEmpty()) problem = QStringLiteral("%1 at byte %2").arg(why).arg(position());
        return false;
    }
    void put(QByteArray* out, int c) {
        if (!out) return;
        if (m_keep >= 0 && out->size() >= m_keep) {
            m_cut = true;
            return;
        }
        out->append(char(c));
    }
    bool container(QByteArray* out, int depth, char close, bool object) {
        put(out, get());
        if (peek() == close) {
            put(out, get());
            return true;
        }
        for (;;) {
            if (object) {
                if (peek() != '"' || !string(out)) return fail(QStringLiteral("a key expected"));
                if (peek() != ':') return fail(QStringLiteral("':' expected"));
                put(out, get());
            }
            if (!value(out, depth + 1)) return false;
            const char next = peek();
            if (next == ',') {
                put(out, get());
                continue;
            }
            if (next != close) return fail(QStringLiteral("'%1' expected").arg(QLatin1Char(close)));
            put(out, get());
            return true;
        }
    }
    // The start of a string's bytes cut anywhere, made a whole string: without a
    // character the cut left part of, and closed.
    static QByteArray closedStart(const QByteArray& raw) {
        qsizetype whole = 1;  // after the opening quote
        for (qsizetype at = 1; at < raw.size();) {
            const uchar c = uchar(raw.at(at));
            qsizetype size = 1;
            if (c == '\\') size = at + 1 < raw.size() && raw.at(at + 1) == 'u' ? 6 : 2;
            else if (c >= 0xF0) size = 4;
            else if (c >= 0xE0) size = 3;
            else if (c >= 0xC0) size = 2;
            if (at + size > raw.size()) break;
            // Half of a pair, whose other half the cut took, is left out too.
            const bool highHalf = size == 6 && (raw.mid(at + 2, 2).toUpper() >= "D8" && raw.mid(at + 2, 2).toUpper() <= "DB");
            at += size;
            if (!highHalf) whole = at;
        }
        return raw.left(whole) + '"';
    }
    bool string(QByteArray* out) {
        put(out, get());  // the opening quote
        m_units = 0;
        for (;;) {
            const int c = get();
            if (c < 0) return fail(QStringLiteral("the text ends inside a string"));
            if (c < 0x20) return fail(QStringLiteral("a control character inside a string"));
            put(out, c);
            if (c == '"') return true;
            // UTF-16 code units: one a character begun, two for one past U+FFFF.
            if ((c & 0xC0) != 0x80) ++m_units;
            if (c >= 0xF0) ++m_units;
            if (c != '\\') continue;
            const int escaped = get();
            if (escaped <= 0 || !std::memchr("\"\\/bfnrtu", escaped, 9)) return fail(QStringLiteral("an unknown escape"));
            put(out, escaped);
            if (escaped != 'u') continue;
            for (int i = 0; i < 4; ++i) {
                const int hex = get();
                if (hex < 0 || !std::isxdigit(hex)) return fail(QStringLiteral("a broken \\u escape"));
                put(out, hex);
            }
        }
    }
    bool literal(QByteArray* out, const char* word) {
        for (const char* p = word; *p; ++p) {
            if (get() != *p) return fail(QStringLiteral("an unknown word"));
            put(out, *p);
        }
        return true;
    }
    bool digits(QByteArray* out) {
        int count = 0;
        for (int c = look(); c >= '0' && c <= '9'; c = look(), ++count) put(out, get());
        return count > 0;
    }
    bool number(QByteArray* out) {
        if (look() == '-') put(out, get());
        if (look() == '0') {
            put(out, get());
        } else if (!digits(out)) {
            return fail(QStringLiteral("a value expected"));
        }
        if (look() == '.') {
            put(out, get());
            if (!digits(out)) return fail(QStringLiteral("digits expected after '.'"));
        }
        if (look() == 'e' || look() == 'E') {
            put(out, get());
            if (look() == '+' || look() == '-') put(out, get());
            if (!digits(out)) return fail(QStringLiteral("digits expected in an exponent"));
        }
        return true;
    }

    QIODevice& m_device;
    qsizetype m_keep = -1;  // the most bytes of a value kept; -1 all
    bool m_cut = false;  // the value read last was longer than that
    qsizetype m_units = 0;  // of the string read last
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qint64 m_base = 0;  // the file position of the buffer's first byte
};
