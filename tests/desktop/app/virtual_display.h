#pragma once
// An X server of a test's own (Xvfb) for the built application's windows, and the
// keys a person types on it (xdotool).
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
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
        m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!m_server.waitForStarted(30000)) return false;
        // The display's number, once it takes clients.
        while (!m_server.canReadLine())
            if (!m_server.waitForReadyRead(60000)) return false;
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine()).trimmed();
        return true;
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
    QProcess m_server;
    QString m_name;
};

}  // namespace testing_support
