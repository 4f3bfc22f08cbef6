#pragma once
// Reads separated text with an optional header line into one dictionary per
// row, field name to field text (the ad-figure files are comma-separated).
//
// The grammar is RFC 4180's with these particulars: spaces belong to fields; a
// run of new-line characters is one row separator, so blank lines vanish; a
// quoted field may hold separators, new lines and doubled quotes; header names
// lose every blank and "/" and are lower-cased ("Fill Rate" -> "fillrate").
// A row with fewer fields than names has fewer keys; a row with more ends the
// reading after it (its extra fields are dropped). Text that breaks the grammar
// yields the rows read before the break. A leading byte-order mark is ignored.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantMap>

#include <functional>

class CSVParser {
public:
    // The separator must be non-empty and hold neither a double quote nor a
    // new-line character; otherwise a KXException is thrown (a programming error).
    // Field names are for text without a header.
    CSVParser(const QString& text, const QString& separator, bool hasHeader, const QStringList& fieldNames = {});

    // The rows (QString values); empty when no row could be read.
    QList<QVariantMap> arrayOfParsedRows();
    // The same rows handed out one by one instead of collected: with a header, its
    // normalised names go to the first receiver once it is read, then every row to
    // the second, in order. Either receiver may be empty.
    void parseRows(const std::function<void(const QStringList& fieldNames)>& fieldNamesReceiver,
                   const std::function<void(const QVariantMap& row)>& rowReceiver);

    // After a header has been read, the normalised header names.
    const QStringList& fieldNames() const { return m_fieldNames; }
    void setFieldNames(const QStringList& names) { m_fieldNames = names; }

private:
    class Reader;

    QString m_text;
    QString m_separator;
    bool m_hasHeader;
    QStringList m_fieldNames;
};
