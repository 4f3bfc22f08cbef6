// The report batch download against the loopback fake: what each report's
// answer does to the two lists, the retries, the files the bodies go to and
// the notice left on the account.
#include "common/services/tarvek/tarvek_service.h"

#include "common/framework/utilities/files/temporary_folder.h"
#include "common/model/report_metadata.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"
#include "platform/foundation/file_writer.h"
#include "service_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>
#include <QThread>

using namespace platform::net;
using Answer = FakeHttpService::Answer;
using groups_fixture::LogCapture;
using AccountPtr = std::shared_ptr<TVKTarvekAccount>;
using ReportPtr = std::shared_ptr<TVKReportMetadata>;

namespace {

constexpr auto kDownloadPath = "/api/reports/download_report";

// What the finish block of one batch was given, together with the pairs of done and total that the
// progress block saw on the way.
struct Outcome {
    bool done = false;
    TarvekService::ReportList downloaded;
    TarvekService::ReportList failed;
    platform::Error error;
    QList<QPair<int, int>> progress;
};

class TarvekReportsTest : public service_fixture::ServiceTest {
protected:
    // Only the id and the file name vary. The other values are fixed, and the test of the
    // request's parameters looks for exactly these, so change them together.
    static ReportPtr report(qint64 id, const QString& fileName) {
        return TVKReportMetadata::metadataForRequestData(
            {{"id", id}, {"file_name", fileName}, {"updated_at", 1400000000}, {"report_type", "Sales"}}, "uuid-1", "85000001");
    }

    // Starts the batch inside on() and waits on the test's thread for its finish block. The checks
    // inside the block apply to each test that downloads: it runs once, and on the main thread.
    Outcome download(const TarvekService::ReportList& reports, const AccountPtr& account) {
        auto outcome = std::make_shared<Outcome>();
        on([&] {
            client.downloadReports(
                reports, account, [outcome](int done, int total) { outcome->progress << qMakePair(done, total); },
                [outcome](const TarvekService::ReportList& downloaded, const TarvekService::ReportList& failed,
                          const platform::Error& error) {
                    EXPECT_FALSE(outcome->done) << "finished twice";
                    outcome->error = error;
                    EXPECT_EQ(QThread::currentThread(), qApp->thread());
                    // done may be set before the lists because the waiting predicate runs on this
                    // same thread and cannot look until the block has returned.
                    outcome->done = true;
                    outcome->downloaded = downloaded;
                    outcome->failed = failed;
                });
        });
        // If the time runs out, the caller goes on with an empty outcome, whose lists then fail
        // its own checks.
        EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, 20000));
        return *outcome;
    }

    // The notices are read inside on(), where the context is used, and only their types leave it
    // as plain strings. A lookup that yields no list counts as no notices.
    QStringList notices() {
        return on([&] {
            QStringList out;
            const auto found = tvk_findInContext<TVKUserNotification>(context, QString(), {});
            for (const auto& n : found.value_or(QList<std::shared_ptr<TVKUserNotification>>{})) out << n->errorType();
            return out;
        });
    }
};

// Keeps the order of the list, which matters here: a report that needed a second try ends up
// behind those that did not.
QStringList namesOf(const TarvekService::ReportList& reports) {
    QStringList out;
    for (const auto& r : reports) out << r->fileName();
    return out;
}

// The marker keeps a file that cannot be opened apart from one that is empty.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

}  // namespace

// One request at a time, so the fake's answers in turn meet the reports in order.
TEST_F(TarvekReportsTest, EachAnswerDecidesItsReportAndFailuresAreTriedFourTimes) {
    // A failed report goes to the back of the line. With the answers A, 500, C, B, report a takes
    // A, b takes the 500, c takes C, and b takes B on its second try, which gives the order a, c,
    // b.
    struct Case {
        const char* name;
        // Because the last answer repeats, a row ending in a failure keeps failing however often
        // the report is tried.
        QList<Answer> answers;  // in turn; the last repeats
        QStringList downloaded;
        QStringList failed;
        int requests;  // -1: not checked
        QList<QByteArray> bodies;  // of the downloaded reports, in their order
        bool notice;
        qint64 room = -1;  // bytes the temporary folder takes beside what it holds; -1: no limit
    };
    // In the third row a and b take one request each and c takes four, so 6 in all. A 404 puts its
    // report in neither list but still leaves a notice, while a failure mended by a later try
    // leaves none. Lack of disk space is final: three requests, and b has failed.
    const QList<Case> cases = {
        {"a 404 is dropped without retry", {{200, "A"}, {404, "gone"}, {200, "C"}}, {"a", "c"}, {}, 3, {"A", "C"}, true},
        {"a 500 is answered on its second try",
         {{200, "A"}, {500}, {200, "C"}, {200, "B"}},
         {"a", "c", "b"},
         {},
         4,
         {"A", "C", "B"},
         false},
        {"a report that always fails holds up no other", {{200, "A"}, {200, "B"}, {500}}, {"a", "b"}, {"c"}, 6, {"A", "B"}, true},
        {"a connection dropped after the headers is tried again",
         {{200, "A"}, Answer(200, "BBBB").droppedAfter(0), {200, "C"}, {200, "B"}},
         {"a", "c", "b"},
         {},
         4,
         {"A", "C", "B"},
         false},
        // The network stack may itself send a request again once when the connection
        // closes before any answer, so the count of requests is not fixed here.
        {"a connection that is always dropped fails its report alone",
         {{200, "A"}, {200, "B"}, Answer().dropped()},
         {"a", "b"},
         {"c"},
         -1,
         {"A", "B"},
         true},
        {"a body cut short is tried again",
         {{200, "A"}, Answer(200, "BBBBBBBB").droppedAfter(3), {200, "C"}, {200, "B"}},
         {"a", "c", "b"},
         {},
         4,
         {"A", "C", "B"},
         false},
        // The disk will not have room a moment later.
        {"a body the disk has no room for is not tried again",
         {{200, "A"}, Answer(200, QByteArray(5000, 'B')), {200, "C"}},
         {"a", "c"},
         {"b"},
         3,
         {"A", "C"},
         true,
         100},
    };
    client.setMaxConcurrentRequests(1);
    const AccountPtr account = signedIn();
    const QString folder = applicationTemporaryDirectory(QCoreApplication::applicationName());
    // The scan for file sizes and the limit on room both need a real folder, so there is no point
    // in going on without one.
    ASSERT_FALSE(folder.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Notices outlast a row, and the check at its end compares the whole list.
        on([&] { tvk_deleteAllFromContext(TVKUserNotification::tvk_entityName(), context); });
        service.reset();
        service.setRoute("GET", kDownloadPath, c.answers);
        // Made anew for each row, since a download sets the output path on the report itself and a
        // path from the row before would upset the checks.
        const TarvekService::ReportList reports = {report(1, "a"), report(2, "b"), report(3, "c")};
        LogCapture log;
        // Files of earlier rows are still in the folder, so the limit has to be set relative to
        // what it holds. Hidden files and subfolders are counted too. With 100 bytes to spare, the
        // one-byte bodies fit and the one of 5000 does not.
        qint64 held = 0;
        for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            held += QFileInfo(it.next()).size();
        if (c.room >= 0) platform::setFolderRoomForTesting(folder, held + c.room);
        const Outcome outcome = download(reports, account);
        // Lifted before the first check, so that the limit touches nothing but this row's
        // download.
        platform::setFolderRoomForTesting(folder, -1);
        EXPECT_EQ(namesOf(outcome.downloaded), c.downloaded);
        EXPECT_EQ(namesOf(outcome.failed), c.failed);
        if (c.requests >= 0) {
            EXPECT_EQ(service.requestCount(kDownloadPath), c.requests);
        }
        // Bounded by both lists, so a wrong number of downloads is reported by the checks above
        // and does not turn into an index out of range here.
        for (qsizetype i = 0; i < outcome.downloaded.size() && i < c.bodies.size(); ++i) {
            const QString path = outcome.downloaded[i]->outputPath();
            // The file must lie directly in the folder, not in a subfolder.
            EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
            EXPECT_EQ(contentsOf(path), c.bodies[i]) << path.toStdString();
        }
        // A report that was not downloaded leaves no file behind.
        for (const auto& r : reports) {
            // In these rows the report answered with 404 is the one that is in neither list, so
            // this asks that dropping it leaves no path set.
            if (!outcome.downloaded.contains(r) && !outcome.failed.contains(r)) {
                EXPECT_TRUE(r->outputPath().isEmpty());
            }
        }
        // A report that failed four times still leaves one notice, as the lists are compared in
        // full.
        EXPECT_EQ(notices(), c.notice ? QStringList{"Connection Error"} : QStringList{});
        EXPECT_FALSE(outcome.progress.isEmpty());
        // The total is the number of reports in the batch, not of requests, so retries do not move
        // it.
        EXPECT_EQ(outcome.progress.first(), qMakePair(1, 3));
    }
    // The rows above rely on answers meeting reports in order, and that holds only while a single
    // request is open.
    EXPECT_EQ(service.maxOpenAtOnce(), 1);
}

// A folder without room for even the empty file a report is written into: no request
// is sent, every report fails, and the failure says the disk is full.
TEST_F(TarvekReportsTest, AReportFileTheDiskHasNoRoomToMakeFailsAsAFullDisk) {
    // A request would succeed if it were sent, so the failures below can only come from the
    // missing room.
    service.setRoute("GET", kDownloadPath, Answer(200, "x"));
    const QString folder = applicationTemporaryDirectory(QCoreApplication::applicationName());
    ASSERT_FALSE(folder.isEmpty());
    qint64 held = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        held += QFileInfo(it.next()).size();
    // The limit equals what the folder already holds, which leaves nothing to spare, not even for
    // making an empty file.
    platform::setFolderRoomForTesting(folder, held);
    const Outcome outcome = download({report(1, "a"), report(2, "b")}, signedIn());
    platform::setFolderRoomForTesting(folder, -1);
    EXPECT_EQ(namesOf(outcome.downloaded), QStringList());
    EXPECT_EQ(namesOf(outcome.failed), (QStringList{"a", "b"}));
    EXPECT_EQ(service.requestCount(kDownloadPath), 0);
    // The batch hands over one error for both reports, and it must still be recognizable as a full
    // disk, both by this test and by the text a user reads.
    EXPECT_TRUE(platform::isDiskFull(outcome.error)) << outcome.error.debugString().toStdString();
    EXPECT_TRUE(outcome.error.localizedDescription().startsWith(QStringLiteral("The disk is full: ")))
        << outcome.error.debugString().toStdString();
}

TEST_F(TarvekReportsTest, RequestsCarryOnlyTheReportsDataTheAccountAndAskForText) {
    service.setRoute("GET", kDownloadPath, Answer(200, "x"));
    const Outcome outcome = download({report(7, "S_D_1.txt")}, signedIn());
    // Fatal, so that the single request examined below is known to belong to a finished download.
    ASSERT_EQ(outcome.downloaded.size(), 1);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.basicCredentials(), "me@example.com:pw");
    // The other operations ask for JSON; a report body is plain text and is written to a file, not
    // read as an envelope.
    EXPECT_EQ(sent.header("Accept"), "text/plain");
    EXPECT_EQ(sent.param("id"), "7");
    EXPECT_EQ(sent.param("file_name"), "S_D_1.txt");
    EXPECT_EQ(sent.param("account_uuid"), "uuid-1");
    EXPECT_EQ(sent.param("vendor_apple_id"), "85000001");
    EXPECT_EQ(sent.param("updated_at"), "1400000000");
    EXPECT_EQ(sent.param("report_type"), "Sales");
    // The common parameters that getPath and postPath add must stay out of a report download.
    EXPECT_FALSE(sent.hasParam("platform"));
    EXPECT_FALSE(sent.hasParam("app_version"));
}

TEST_F(TarvekReportsTest, ReportsOfOneNameGetFilesOfTheirOwnNamedSafelyInThePrivateFolder) {
    // One request at a time ties "first" to the first report and so on, which lets the loop below
    // compare bodies by index.
    service.setRoute("GET", kDownloadPath, QList<Answer>{{200, "first"}, {200, "second"}, {200, "third"}});
    client.setMaxConcurrentRequests(1);
    const QString folder = QFileInfo(applicationTemporaryDirectory(QCoreApplication::applicationName())).absoluteFilePath();
    // An older file of that name is never written over.
    QFile older(folder + "/S_D_1.txt.gz");
    // The older file sits at the very path that the first report would take if its name were used
    // unchanged.
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("older");
    older.close();
    // The first two names are equal, the third tries to climb out of the folder, and the fourth is
    // null. Whatever the name says, the file has to end up in the private folder under a path of
    // its own.
    const TarvekService::ReportList reports = {report(1, "S_D_1.txt.gz"), report(2, "S_D_1.txt.gz"),
                                               report(3, "../../escape/S_D_1.txt.gz"), report(4, QString())};
    const Outcome outcome = download(reports, signedIn());
    ASSERT_EQ(outcome.downloaded.size(), 3);  // the one without a name is never asked for
    // The report without a name is not counted as failed either; it is in neither list, like one
    // answered with 404.
    EXPECT_TRUE(outcome.failed.isEmpty());
    EXPECT_EQ(service.requestCount(kDownloadPath), 3);
    QSet<QString> paths;
    const QList<QByteArray> bodies = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        const QFileInfo file(outcome.downloaded[i]->outputPath());
        paths << file.absoluteFilePath();
        EXPECT_EQ(file.absolutePath(), folder);
        // Only the end is fixed. Something may be put in front to keep names apart, but the
        // original name with its extension has to survive.
        EXPECT_TRUE(file.fileName().endsWith("S_D_1.txt.gz")) << file.fileName().toStdString();
        EXPECT_EQ(contentsOf(file.absoluteFilePath()), bodies[i]);
    }
    // A set drops duplicates, so three entries prove three different files.
    EXPECT_EQ(paths.size(), 3);
    EXPECT_EQ(contentsOf(older.fileName()), "older");
    EXPECT_TRUE(reports[3]->outputPath().isEmpty());
}

TEST_F(TarvekReportsTest, NothingToDownloadFinishesAtOnceWithEmptyLists) {
    // An empty batch still has to call its finish block, or download() would wait in vain until
    // its time is up.
    const Outcome outcome = download({}, signedIn());
    EXPECT_TRUE(outcome.downloaded.isEmpty());
    EXPECT_TRUE(outcome.failed.isEmpty());
    EXPECT_EQ(service.requests().size(), 0);
}

TEST_F(TarvekReportsTest, ABatchSharesTheClientsFiveRequestsAtOnce) {
    // The delay keeps requests open long enough to overlap. Twelve reports at five a time need at
    // least three rounds, so about 300 ms.
    service.setRoute("GET", kDownloadPath, Answer(200, "same body").delayed(100));
    TarvekService::ReportList reports;
    // All twelve share one file name and one body, so nothing but the client's own naming can keep
    // their files apart.
    for (int i = 1; i <= 12; ++i) reports << report(i, "S_D_1.txt");
    const Outcome outcome = download(reports, signedIn());
    EXPECT_EQ(outcome.downloaded.size(), 12);
    EXPECT_LE(service.maxOpenAtOnce(), TarvekService::kMaxConcurrentRequests);
    // The upper bound is the rule; this lower one only shows that the batch does run in parallel,
    // without relying on timing to reach the full five.
    EXPECT_GE(service.maxOpenAtOnce(), 2);
    QSet<QString> paths;
    for (const auto& r : outcome.downloaded) paths << r->outputPath();
    EXPECT_EQ(paths.size(), 12);
    // Without retries each report moves the progress once, and the last step is 12 of 12.
    EXPECT_EQ(outcome.progress.size(), 12);
    EXPECT_EQ(outcome.progress.last(), qMakePair(12, 12));
}
