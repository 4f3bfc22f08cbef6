#pragma once
// Names and the like that the store keeps from outside: a product's title,
// developer, label, imprint and identifiers from a report's line, account names
// from the service's answers, a competitor's name from the store's lookup, a
// review's title, author and version, a news item's title. A report may carry a title of
// megabytes; kept whole, every start would load it and lay it out again. Each is
// kept to its start, as a message-log entry is, and the product or record it
// belongs to is kept with it.

#include <QList>
#include <QString>
#include <QtGlobal>

namespace outside_names {

// The most characters (UTF-16 code units) of one name that are kept: no real
// name, title or version comes near it. The service's listing refuses longer
// fields (tarvek_report_index::kLongestField) by the same measure.
inline constexpr qsizetype kLongest = 4096;

// The name whole when it fits, else its first kLongest characters (never half of
// a surrogate pair) followed by "… (N characters)". A null text stays null.
QString bounded(const QString& text);

// The names one import or answer cut, told in one line however many lines of how
// many reports carried them. A plain value: its owner keeps it to one thread.
class Cuts {
public:
    // bounded(text); a cut is remembered under what the text is ("product name").
    QString bound(const QString& text, const QString& what);
    // The cuts of another import added to these (one that both met counts once).
    void add(const Cuts& other);
    bool isEmpty() const { return m_cuts.isEmpty(); }
    qsizetype count() const { return m_cuts.size(); }
    // What was cut, quoting the first few by their start and full length; empty
    // when nothing was.
    QString line() const;
    // Writes the line to the system log, after the caller's name, for an answer no
    // run tells in the message log; nothing when nothing was cut.
    void log(const char* where) const;

private:
    struct Cut {
        QString what;
        QString kept;  // the bounded text, telling two cut names apart
        qsizetype length = 0;
    };
    void remember(const Cut& cut);
    QList<Cut> m_cuts;
};

}  // namespace outside_names
