#pragma once
// An X server of a test's own (Xvfb) for the built application's windows, and the
// keys a person types on it (xdotool).
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <iostream>
#include <utility>

namespace testing_support {

// An X server of the test's own, and the keys a person types on it.
class VirtualDisplay {
public:
    ~VirtualDisplay() {
        if (m_server.state() == QProcess::NotRunning) return;
        m_server.terminate();
        if (!m_server.waitForFinished(10000)) m_server.kill();
        m_server.waitForFinished(10000);
    }

    bool start() {
        // Without -noreset the server starts anew each time its last client leaves (each
        // xdotool poll), and drops a connection that comes meanwhile.
        m_server.start(QStringLiteral("Xvfb"),
                       {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        if (!m_server.waitForStarted(30000)) return false;
        // The display's number, once it takes clients.
        while (!m_server.canReadLine())
            if (!m_server.waitForReadyRead(60000)) return false;
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine()).trimmed();
        // A client gets in before the display is handed out.
        for (int i = 0; i < 100; ++i) {
            if (!xdotool({"getmouselocation"}).isEmpty()) return true;
            if (m_server.state() != QProcess::Running) break;
            QTest::qWait(300);
        }
        std::cerr << "the virtual display takes no client: " << describe().toStdString() << std::endl;
        return false;
    }
    // The server's state and what it printed, for a failure's message.
    QString describe() const {
        m_errors += QString::fromLocal8Bit(m_server.readAllStandardError());
        const QString state = m_server.state() == QProcess::Running
                                  ? QStringLiteral("running")
                                  : QStringLiteral("ended with %1 (%2)").arg(m_server.exitCode()).arg(m_server.exitStatus());
        return QStringLiteral("Xvfb %1 (pid %2) %3; it printed: %4")
            .arg(m_name)
            .arg(m_server.processId())
            .arg(state, m_errors.right(4000));
    }
    const QString& name() const { return m_name; }

    QString xdotool(const QStringList& arguments) const {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("xdotool"), arguments);
        tool.waitForFinished(60000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // The visible window of that title, waited for while `going` holds; empty when
    // none came.
    QString window(const QString& title, const std::function<bool()>& going) const {
        for (int i = 0; i < 1200 && going(); ++i) {
            const QString found = xdotool({"search", "--onlyvisible", "--name", QStringLiteral("^%1$").arg(title)});
            if (!found.isEmpty()) return found.section(QLatin1Char('\n'), 0, 0);
            QTest::qWait(100);
        }
        // Whatever the caller says next, the display's side of it.
        std::cerr << "no window \"" << title.toStdString() << "\" on " << describe().toStdString() << std::endl;
        return QString();
    }

    // Gives the window the keyboard, then the keys (xdotool's names) and texts in turn.
    void type(const QString& window, const QList<std::pair<bool, QString>>& input) const {
        xdotool({"windowfocus", window});
        QTest::qWait(300);
        for (const auto& [text, what] : input) {
            if (text) xdotool({"type", "--delay", "20", what});
            else xdotool(QStringList{"key", "--delay", "50"} + what.split(QLatin1Char(' ')));
            QTest::qWait(100);
        }
    }

private:
    mutable QProcess m_server;  // read for its messages by describe()
    QString m_name;
    mutable QString m_errors;
};

}  // namespace testing_support
