// Downloads that fail on the far side, pressed from the window as a person does, with
// the application started in-process and every remote at its loopback fake: the
// service refuses connections, the service answers 500 to the list of reports, the
// ranking server refuses connections. Each failure reaches the person with what
// failed, why, and what to do next: in an alert (the download that cannot start) or
// in the message log (the run's failed step), and the status line never names a
// download that failed as the latest.
#include "common/document/message_log.h"
#include "common/model/tvk_log_entry.h"
#include "desktop/shell/alerts.h"

#include "application_fixture.h"
#include "support/loopback_http_server.h"

#include <QLabel>

namespace {

using namespace app_test;

// An address on 127.0.0.1 where nothing listens: every connection is refused.
QUrl refusedUrl(const QString& path) {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(LoopbackHttpServer::unusedPort()).arg(path));
}

struct DownloadFailuresTest : ApplicationEndToEndTest {
    // Started signed in, with its one account window up; breakIt runs between the
    // sign-in and the start.
    void open(const std::function<void()>& breakIt) {
        ASSERT_NO_FATAL_FAILURE(signInBeforeStart());
        breakIt();
        running = start();
        // What alerts the person would have read, answered "OK".
        running->delegate().alerts()->answerNextWith(0);
        ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
        window = running->document()->windowControllers().front()->window();
        ASSERT_SOON(window->isVisible());
    }
    void pressDownload() {
        auto* button = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Download"));
        ASSERT_TRUE(button);
        ASSERT_SOON_WITHIN(button->isEnabled(), 20000);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The message log's error entries under the title, newest first.
    QList<std::shared_ptr<TVKLogEntry>> errorsTitled(const QString& title) {
        QList<std::shared_ptr<TVKLogEntry>> found;
        for (const auto& entry : running->document()->messageLog()->entries())
            if (entry->severity() == kLogEntrySeverityError && entry->title() == title) found << entry;
        return found;
    }
    QString statusLine() {
        auto* status = findByAccessibleName<QLabel>(window, QStringLiteral("Status"));
        return status ? status->text() : QStringLiteral("<no status line>");
    }
    void quit() {
        EXPECT_TRUE(running->delegate().applicationShouldTerminate());
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
    }

    std::unique_ptr<desktop::RunningApplication> running;
    QWidget* window = nullptr;
};

// The service is down: the download cannot start. One alert names the service and
// whom to ask, with the refusal as its reason; the message log keeps the same; no
// run starts.
TEST_F(DownloadFailuresTest, WithTheServiceDownTheAlertNamesTheServiceAndWhatToDo) {
    ASSERT_NO_FATAL_FAILURE(open([&] { config.serviceUrl = refusedUrl(QStringLiteral("/api/")); }));
    ASSERT_NO_FATAL_FAILURE(pressDownload());

    const QString expected = QStringLiteral("Could not connect to tarvek.app. Please contact support@tarvek.app.");
    const auto shownAlerts = [&] {
        QList<Alert> found;
        for (const Alert& alert : running->delegate().alerts()->recorded())
            if (alert.message == expected) found << alert;
        return found;
    };
    ASSERT_SOON_WITHIN(!shownAlerts().isEmpty(), 20000);
    QTest::qWait(200);
    ASSERT_EQ(shownAlerts().size(), 1);
    EXPECT_TRUE(shownAlerts().first().information.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << shownAlerts().first().information.toStdString();
    const auto logged = errorsTitled(QStringLiteral("Download"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first()->details().startsWith(expected)) << logged.first()->details().toStdString();
    EXPECT_FALSE(running->delegate().downloadInProgress());
    quit();
}

// A run whose step fails on the far side: the step's entry in the message log says
// what could not be downloaded, the reason, and what happens next; the status line
// never names the failed download as the latest.
void expectFailedStep(DownloadFailuresTest& t, const std::function<void()>& breakIt, const QString& title,
                      const QString& start, const QString& reason, const QString& notLatest) {
    ASSERT_NO_FATAL_FAILURE(t.open(breakIt));
    ASSERT_NO_FATAL_FAILURE(downloadEverything(*t.running, t.window));

    const auto logged = t.errorsTitled(title);
    ASSERT_EQ(logged.size(), 1);
    const QString text = logged.first()->details();
    EXPECT_TRUE(text.startsWith(start)) << text.toStdString();
    EXPECT_TRUE(text.contains(reason, Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(
        QStringLiteral("Tarvek asks again at the next download; if this keeps failing, please contact support@tarvek.app.")))
        << text.toStdString();
    // The run has ended; the status line is back to the latest download, not the failed one.
    QTest::qWait(1200);
    EXPECT_TRUE(t.statusLine().startsWith(QStringLiteral("Latest: "))) << t.statusLine().toStdString();
    EXPECT_FALSE(t.statusLine().startsWith(QStringLiteral("Latest: ") + notLatest)) << t.statusLine().toStdString();
    t.quit();
}

TEST_F(DownloadFailuresTest, AListOfReportsAnswered500IsAFailedStepWithWhatNext) {
    expectFailedStep(
        *this,
        [&] {
            maker.http().setHandler("GET", QStringLiteral("/api/reports/index"), [](const FakeHttpService::Request&) {
                return FakeHttpService::Answer(500, "{\"error\":\"internal\"}");
            });
        },
        QStringLiteral("Tarvek Reports download"), QStringLiteral("The list of reports and payments could not be downloaded: "),
        QString(), QStringLiteral("Reports"));
}

TEST_F(DownloadFailuresTest, TheRankingServerDownIsAFailedStepNamingTheServerAndWhatNext) {
    expectFailedStep(
        *this, [&] { config.rankingUrl = refusedUrl(QStringLiteral("/")); }, QStringLiteral("Tarvek Rankings download"),
        QStringLiteral("The ranking server could not be reached ("), QStringLiteral("refused"), QStringLiteral("Rankings"));
}

}  // namespace
