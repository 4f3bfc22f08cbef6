// The process's one log sink: every line, from any thread, reaches the handler
// before it cut to its start and its full length; short lines pass unchanged.
#include "platform/foundation/log_lines.h"

#include <QDebug>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct Written {
    QtMsgType type;
    QString text;
};

QMutex s_mutex;
QList<Written> s_written;

void keep(QtMsgType type, const QMessageLogContext&, const QString& text) {
    QMutexLocker locker(&s_mutex);
    s_written.append({type, text});
}

QList<Written> written() {
    QMutexLocker locker(&s_mutex);
    return s_written;
}

TEST(LogLines, TextIsCutToItsStartAndLength) {
    const QString pair = QStringLiteral("\U0001F600");  // two UTF-16 code units
    const struct {
        QString text;
        qsizetype longest;
        QString expected;
    } cases[] = {
        {QStringLiteral("short"), 5, QStringLiteral("short")},
        {QStringLiteral("longer"), 5, QStringLiteral("longe… (6 characters)")},
        // Never half of a character.
        {QStringLiteral("ab") + pair + QStringLiteral("cd"), 3, QStringLiteral("ab… (6 characters)")},
        {QStringLiteral("ab") + pair + QStringLiteral("cd"), 4, QStringLiteral("ab") + pair + QStringLiteral("… (6 characters)")},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::cutText(c.text, c.longest), c.expected) << c.text.toStdString();
}

TEST(LogLines, EveryLineReachesTheHandlerBeforeItCut) {
    s_written.clear();
    const QtMessageHandler before = qInstallMessageHandler(&keep);
    {
        const platform::LogLineLimit limit;
        const QString tenMegabytes(10 << 20, u'x');
        qWarning("country code %s", qPrintable(tenMegabytes));
        qInfo("a short line");
        // From another thread, and through a second limit made while the first lives.
        QThread* other = QThread::create([&] {
            const platform::LogLineLimit again;
            qCritical().noquote() << tenMegabytes;
        });
        other->start();
        other->wait();
        delete other;
    }
    qDebug("after the limit: %s", qPrintable(QString(1000, u'y')));
    qInstallMessageHandler(before);

    const QList<Written> lines = written();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0].type, QtWarningMsg);
    EXPECT_EQ(lines[0].text, QStringLiteral("country code ") + QString(platform::kLongestLogLine - 13, u'x') +
                                 QStringLiteral("… (%1 characters)").arg(13 + (10 << 20)));
    EXPECT_EQ(lines[1].text, QStringLiteral("a short line"));
    EXPECT_EQ(lines[2].type, QtCriticalMsg);
    EXPECT_EQ(lines[2].text.size(), platform::kLongestLogLine + QStringLiteral("… (10485760 characters)").size());
    // Gone with the limit: the handler before it is back.
    EXPECT_EQ(lines[3].text.size(), 1000 + 17);
}

}  // namespace
