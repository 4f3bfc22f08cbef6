// Every headless run starts by removing what runs that were killed left in its
// temporary folder, and keeps what a run still going has there.
#include "common/framework/utilities/files/temporary_folder.h"
#include "platform/foundation/owner_lock.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("report");
}

}  // namespace

TEST(HeadlessRunStart, SweepsWhatKilledRunsLeftAndKeepsALiveRunsFiles) {
    const struct {
        const char* name;
        const char* binary;
    } tools[] = {{"download_run", TARVEK_DOWNLOAD_RUN_BINARY}, {"import_reports", TARVEK_IMPORT_REPORTS_BINARY}};
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.name);
        platform::Error error;
        const QString shared = sharedTemporaryDirectory(QString::fromLatin1(tool.name), &error);
        ASSERT_FALSE(shared.isEmpty()) << error.debugString().toStdString();
        // A killed run's folder: its lock file is there, but nobody holds it.
        const QString killed = shared + "/4194301-0000dead";
        ASSERT_TRUE(QDir().mkpath(killed));
        writeFile(killed + "/S_D_1.txt.gz");
        writeFile(killed + ".lock");
        // A run still going.
        const QString live = shared + "/4194302-0000beef";
        const auto lock = platform::OwnerLock::create(live + ".lock", &error);
        ASSERT_TRUE(lock) << error.debugString().toStdString();
        ASSERT_TRUE(QDir().mkpath(live));
        writeFile(live + "/S_D_2.txt.gz");

        // Without arguments the run ends at once, after its start.
        QProcess run;
        run.start(QString::fromUtf8(tool.binary), {});
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_NE(run.exitCode(), 0);

        EXPECT_FALSE(QFileInfo::exists(killed));
        EXPECT_FALSE(QFileInfo::exists(killed + ".lock"));
        EXPECT_TRUE(QFileInfo::exists(live + "/S_D_2.txt.gz"));
        EXPECT_TRUE(QFileInfo::exists(live + ".lock"));
        QDir(live).removeRecursively();
        lock->remove();
    }
}
