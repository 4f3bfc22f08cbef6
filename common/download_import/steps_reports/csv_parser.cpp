/*
 * Splits separated text into rows keyed by field name, in one forward pass. The constructor checks
 * the separator and drops a byte-order mark; parseRows then drives a Reader, which holds the
 * position and consumes one field or separator at a time. A header replaces the field names before
 * the first row is read. Rows are handed out as they are completed, so a grammar break later in
 * the text does not take back earlier ones.
 */
#include "common/download_import/steps_reports/csv_parser.h"

#include "common/framework/utilities/errors/kx_exception.h"

#include <optional>

namespace {

// The new-line characters: LF, VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR.
bool isNewLine(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// "Ad / Unit" becomes "adunit". Headers that differ only in blanks, slashes or case therefore end
// up as the same key.
QString normalisedHeaderName(const QString& name) {
    QString result;
    result.reserve(name.size());
    for (QChar c : name) {
        if (c.isSpace() || c == QLatin1Char('/')) continue;
        result.append(c);
    }
    return result.toLower();
}

}  // namespace

// One pass over the text; every position it reads is checked against the end.
class CSVParser::Reader {
public:
    // Holds views, not copies: both strings must stay alive and unchanged while the reader is in
    // use.
    Reader(QStringView text, QStringView separator) : m_text(text), m_separator(separator) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    bool atNewLine() const { return !atEnd() && isNewLine(m_text[m_pos]); }
    // Relies on a non-empty separator. An empty one would match everywhere without moving the
    // position, and the field loops would never end.
    bool atSeparator() const { return m_text.mid(m_pos).startsWith(m_separator); }

    // Consumes a run of new-line characters; false when there is none.
    bool rowSeparator() {
        if (!atNewLine()) return false;
        while (atNewLine()) ++m_pos;
        return true;
    }

    bool separator() {
        if (!atSeparator()) return false;
        m_pos += m_separator.size();
        return true;
    }

    // A quoted, unquoted or empty field; none where the grammar breaks.
    std::optional<QString> field() {
        if (!atEnd() && m_text[m_pos] == QLatin1Char('"')) return quoted();
        const qsizetype start = m_pos;
        while (!atEnd()) {
            const QChar c = m_text[m_pos];
            // A quote inside an unquoted field ends it: ab"c gives ab, and since neither a
            // separator nor a new line follows, that row is the last one.
            if (c == QLatin1Char('"') || isNewLine(c) || atSeparator()) break;
            ++m_pos;
        }
        if (m_pos > start) return m_text.mid(start, m_pos - start).toString();
        // Empty: only where a separator, a row separator or the end follows.
        if (atEnd() || atNewLine() || atSeparator()) return QStringLiteral("");
        return std::nullopt;
    }

private:
    std::optional<QString> quoted() {
        ++m_pos;  // opening quote
        QString value;
        while (!atEnd()) {
            const qsizetype quote = m_text.indexOf(QLatin1Char('"'), m_pos);
            if (quote < 0) break;
            value.append(m_text.mid(m_pos, quote - m_pos));
            m_pos = quote + 1;
            // A doubled quote stands for one: for "a""b" the first pass adds a and a quote, the
            // second adds b and returns a"b.
            if (!atEnd() && m_text[m_pos] == QLatin1Char('"')) {
                value.append(QLatin1Char('"'));
                ++m_pos;
                continue;
            }
            return value;
        }
        // Moves to the end so that nothing after an unclosed quote can be read as further fields.
        m_pos = m_text.size();
        return std::nullopt;  // no closing quote
    }

    QStringView m_text;
    QStringView m_separator;
    qsizetype m_pos = 0;
};

CSVParser::CSVParser(const QString& text, const QString& separator, bool hasHeader, const QStringList& fieldNames)
    : m_text(text), m_separator(separator), m_hasHeader(hasHeader), m_fieldNames(fieldNames) {
    bool valid = !separator.isEmpty() && !separator.contains(QLatin1Char('"'));
    for (QChar c : separator) valid = valid && !isNewLine(c);
    if (!valid)
        throw KXException(QStringLiteral("CSVParser"),
                          QStringLiteral("CSV separator string must not be empty and must not contain the double "
                                         "quote character or newline characters."));
    // Left in place, the mark would become part of the first name or hide an opening quote from
    // field().
    if (m_text.startsWith(QChar(0xFEFF))) m_text.remove(0, 1);
}

QList<QVariantMap> CSVParser::arrayOfParsedRows() {
    QList<QVariantMap> rows;
    parseRows({}, [&](const QVariantMap& row) { rows.append(row); });
    return rows;
}

void CSVParser::parseRows(const std::function<void(const QStringList&)>& fieldNamesReceiver,
                          const std::function<void(const QVariantMap&)>& rowReceiver) {
    Reader reader(m_text, m_separator);

    if (m_hasHeader) {
        QStringList names;
        do {
            const std::optional<QString> name = reader.field();
            if (!name) return;
            names.append(normalisedHeaderName(*name));
        } while (reader.separator());
        // Stored only once the whole header line is read, so a broken header leaves the earlier
        // names. A header with no line end after it is stored too, but the receiver is not called.
        m_fieldNames = names;
        if (!reader.rowSeparator()) return;
        if (fieldNamesReceiver) fieldNamesReceiver(m_fieldNames);
    }

    // A new line at the end of the text was consumed with the last row, so it adds no empty row.
    while (!reader.atEnd() && !reader.atNewLine()) {
        QVariantMap row;
        bool tooManyFields = false;
        qsizetype index = 0;
        do {
            const std::optional<QString> value = reader.field();
            // The unfinished row is dropped.
            if (!value) return;
            // With names a and b, the row 1,2,3 stops at its third field, is delivered as a=1 and
            // b=2, and ends the reading.
            if (index >= m_fieldNames.size()) {
                tooManyFields = true;
                break;
            }
            // When a name occurs twice, the later column overwrites the earlier one. With names a
            // and b, "1," stores an empty b, while "1" leaves b without a key.
            row.insert(m_fieldNames[index], *value);
            ++index;
        } while (reader.separator());
        if (rowReceiver) rowReceiver(row);
        if (tooManyFields || !reader.rowSeparator()) break;
    }
}
