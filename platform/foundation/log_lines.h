#pragma once
// Every log line of the process (qDebug to qFatal, from any thread) ends in Qt's one
// message handler. The limit installed here sits in front of it and cuts each line
// to its start and its full length, once for every writer: a line quoting megabytes
// of a server's answer, a report's field or a page's text is never written whole.

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace platform {

// The most characters (UTF-16 code units) of one log line that are written.
inline constexpr qsizetype kLongestLogLine = 800;

// The text whole when it is no longer than `longest` characters, else its first
// `longest` characters (never half of a surrogate pair) and "… (N characters)".
QString cutText(QStringView text, qsizetype longest);

// While it lives, every log line is cut to kLongestLogLine and handed on to the
// handler that was installed before it (Qt's own unless a tool or test put one
// there). Made once at the start of a process; destroyed, it puts that handler back.
class LogLineLimit {
public:
    LogLineLimit();
    ~LogLineLimit();
    LogLineLimit(const LogLineLimit&) = delete;
    LogLineLimit& operator=(const LogLineLimit&) = delete;

private:
    QtMessageHandler m_before = nullptr;
    QtMessageHandler m_replaced = nullptr;
};

}  // namespace platform
