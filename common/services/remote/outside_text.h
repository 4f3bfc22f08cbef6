#pragma once
// Text from outside (a server's answer, a name it sent, a file's line) as a log
// line or a message-log entry quotes it: its start only, with its full length, so
// that a server sending a hundred megabytes of name never makes a line of that
// size.

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

namespace outside_text {

// The usual room of one quoted value in a line.
constexpr qsizetype kQuoted = 300;

// The text whole when it is no longer than `longest` characters, else its first
// `longest` characters followed by "… (N characters)".
QString cut(QStringView text, qsizetype longest = kQuoted);
inline QString cut(const QString& text, qsizetype longest = kQuoted) { return cut(QStringView(text), longest); }
// The same of a text of `length` characters of which only the start is at hand.
QString cutStart(QStringView start, qsizetype length, qsizetype longest = kQuoted);
QString cut(const QByteArray& bytes, qsizetype longest = kQuoted);
// A JSON value written compactly ("(null)" for none), cut.
QString cut(const QJsonValue& value, qsizetype longest = kQuoted);

// The entries one answer had to leave out, told in one log line once the answer is
// read: "<what>: N entries left out: <first>; <second>; <third>; …". An answer of a
// hundred thousand junk entries makes that one line, not a hundred thousand.
class LeftOut {
public:
    // The entries whose reason the line quotes, and the room of each.
    static constexpr int kQuotedEntries = 3;
    static constexpr qsizetype kQuotedReason = 150;

    explicit LeftOut(QString what) : m_what(std::move(what)) {}
    // Tells what log() has not told yet.
    ~LeftOut();
    LeftOut(const LeftOut&) = delete;
    LeftOut& operator=(const LeftOut&) = delete;

    // One entry left out, and why (kept, cut, for the first few only).
    void add(const QString& why);
    // The line; empty when nothing was left out.
    QString line() const;
    // Writes the line (every entry so far) as a warning, when entries were left out
    // since it was last written.
    void log();

private:
    QString m_what;
    QStringList m_reasons;
    int m_count = 0;
    int m_told = 0;
};

}  // namespace outside_text
