#pragma once
// Text from outside (a server's answer, a name it sent, a file's line) as a log
// line or a message-log entry quotes it: its start only, with its full length, so
// that a server sending a hundred megabytes of name never makes a line of that
// size.

#include <QJsonValue>
#include <QString>
#include <QStringView>

namespace outside_text {

// The usual room of one quoted value in a line.
constexpr qsizetype kQuoted = 300;

// The text whole when it is no longer than `longest` characters, else its first
// `longest` characters followed by "… (N characters)".
QString cut(QStringView text, qsizetype longest = kQuoted);
inline QString cut(const QString& text, qsizetype longest = kQuoted) { return cut(QStringView(text), longest); }
QString cut(const QByteArray& bytes, qsizetype longest = kQuoted);
// A JSON value written compactly ("(null)" for none), cut.
QString cut(const QJsonValue& value, qsizetype longest = kQuoted);

}  // namespace outside_text
