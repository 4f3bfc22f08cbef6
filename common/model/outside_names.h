#pragma once
// Names and the like that the store keeps from outside: a product's title,
// developer, label, imprint and ISRC or ISBN from a report's line, account names
// from the service's answers, a competitor's name from the store's lookup, a
// review's title, author and version, a news item's title. A report may carry a title of
// megabytes; kept whole, every start would load it and lay it out again. Each is
// kept to its start, as a message-log entry is, and the product or record it
// belongs to is kept with it. Identifiers are keys and are never cut: a report line
// with one past the bound is refused (ReportLine::kLongestIdentifier).

#include <QList>
#include <QString>
#include <QtGlobal>

#include <unordered_set>

namespace outside_names {

// The most characters (UTF-16 code units) of one name that are kept: no real
// name, title or version comes near it. The service's listing refuses longer
// fields (tarvek_report_index::kLongestField) by the same measure.
inline constexpr qsizetype kLongest = 4096;

// The name whole when it fits, else its first kLongest characters (never half of
// a surrogate pair) followed by "… (N characters)". A null text stays null.
QString bounded(const QString& text);
// The same of a text not yet held in a string of its own (a field of a line read):
// only what is kept is copied.
QString bounded(QStringView text);
// The same of a text of `length` characters of which only the start is at hand.
QString bounded(QStringView start, qsizetype length);
// How many of the text's first characters bounded() keeps.
qsizetype keptLength(QStringView text);

// The names one import or answer cut, told in one line however many lines of how
// many reports carried them. It holds the texts of the few cuts the line quotes
// and a key of each cut, so that thousands of cuts cost a few bytes each and are
// counted, and merged, in time linear in their number. A plain value: its owner
// keeps it to one thread.
class Cuts {
public:
    // bounded(text); a cut is remembered under what the text is ("product name").
    QString bound(const QString& text, const QString& what);
    // The same of a name its reader kept to its start already: with a readLength past
    // kLongest, the text is bounded() of a name of that many characters, remembered
    // as that cut and kept as it is; else the text is the name whole.
    QString bound(const QString& text, const QString& what, qsizetype readLength);
    // The cuts of another import added to these (one that both met counts once).
    void add(const Cuts& other);
    bool isEmpty() const { return m_keys.empty(); }
    qsizetype count() const { return qsizetype(m_keys.size()); }
    // How many cut texts are held: those the line quotes, however many were cut.
    qsizetype heldTexts() const { return m_quoted.size(); }
    // What was cut, quoting the first few by their start and full length; empty
    // when nothing was.
    QString line() const;
    // Writes the line to the system log, after the caller's name, for an answer no
    // run tells in the message log; nothing when nothing was cut.
    void log(const char* where) const;

private:
    // A cut told apart from another by what it is and its kept text: 128 bits, two
    // hashes of independent seeds. (64 bits would do for a count; 128 make a mistaken
    // "same cut" unthinkable for any number of names.)
    struct Key {
        quint64 first = 0;
        quint64 second = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return size_t(key.first); }
    };
    struct Cut {
        QString what;
        QString kept;
        qsizetype length = 0;
        Key key;
    };
    static Key keyOf(const QString& what, const QString& kept);
    void remember(const Cut& cut);
    QList<Cut> m_quoted;  // the first kQuoted cuts met, in order
    std::unordered_set<Key, KeyHash> m_keys;  // every cut met, the quoted ones too
};

}  // namespace outside_names
