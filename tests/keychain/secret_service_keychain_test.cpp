// The keychain against a real Secret Service. CTest runs this executable
// through scripts/with-keyring, which gives it a private session bus and a
// fresh, unlocked keyring. Tests that need no keyring at all run this same
// executable again as a child process with a changed environment.
#include "platform/foundation/dispatch_queue.h"
#include "platform/keychain/secret_service_keychain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <thread>
#include <vector>

// Readable texts in failure messages.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace std::chrono_literals;
using platform::Error;
using platform::Keychain;
using platform::SecretServiceKeychain;

namespace {

const QString kReports = QStringLiteral("TarvekReportDownloader");
const QString kService = QStringLiteral("TarvekWebServices");

// Set in a child run of this executable; the child-only tests run only then.
constexpr char kChildVariable[] = "TARVEK_KEYCHAIN_CHILD";
constexpr char kCanaryVariable[] = "TARVEK_KEYCHAIN_CANARY";
constexpr char kLockedChildVariable[] = "TARVEK_KEYCHAIN_LOCKED_CHILD";

QString uniqueAccount() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

bool haveSessionBus() { return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"); }

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveSessionBus() || qEnvironmentVariableIsSet(kChildVariable) || qEnvironmentVariableIsSet(kLockedChildVariable))
            GTEST_SKIP() << "needs the private keyring of scripts/with-keyring";
    }
    SecretServiceKeychain keychain{30s};
};

}  // namespace

TEST_F(SecretServiceKeychainTest, StoresReadsReplacesAndDeletes) {
    struct Case {
        QString service;
        QString account;
    };
    const std::vector<Case> cases = {
        {kReports, uniqueAccount()},
        {kService, QStringLiteral("seller+%1@example.com").arg(uniqueAccount())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service.toStdString());
        Error error = Error::make("stale", 1, "left from before");
        EXPECT_EQ(keychain.readPassword(c.service, c.account, &error), std::nullopt);
        EXPECT_TRUE(error.isNull()) << qPrintable(error.debugString());

        ASSERT_TRUE(keychain.storePassword(c.service, c.account, "first", &error))
            << qPrintable(error.debugString() + " " + error.localizedFailureReason());
        EXPECT_TRUE(error.isNull());
        EXPECT_EQ(keychain.readPassword(c.service, c.account, &error), "first");
        EXPECT_TRUE(error.isNull());

        ASSERT_TRUE(keychain.storePassword(c.service, c.account, "second", &error));
        EXPECT_EQ(keychain.readPassword(c.service, c.account), "second");

        // The same account under the other service, and another account, are other items.
        const QString otherService = c.service == kReports ? kService : kReports;
        EXPECT_EQ(keychain.readPassword(otherService, c.account), std::nullopt);
        EXPECT_EQ(keychain.readPassword(c.service, c.account + "x"), std::nullopt);
        ASSERT_TRUE(keychain.storePassword(otherService, c.account, "other"));
        EXPECT_EQ(keychain.readPassword(c.service, c.account), "second");

        ASSERT_TRUE(keychain.deletePassword(c.service, c.account, &error));
        EXPECT_TRUE(error.isNull());
        EXPECT_EQ(keychain.readPassword(c.service, c.account, &error), std::nullopt);
        EXPECT_TRUE(error.isNull());
        EXPECT_EQ(keychain.readPassword(otherService, c.account), "other");
        EXPECT_TRUE(keychain.deletePassword(c.service, c.account, &error)) << "a missing item";
        EXPECT_TRUE(error.isNull());
        EXPECT_TRUE(keychain.deletePassword(otherService, c.account));
    }
}

TEST_F(SecretServiceKeychainTest, PasswordsComeBackExactly) {
    const std::vector<QString> passwords = {
        QStringLiteral("Pässwörd ñ 密码 🔑 Ω"),  // non-ASCII, astral plane
        QStringLiteral(""),  // logging out stores an empty one
        QStringLiteral(" leading and trailing spaces "),
        QStringLiteral("quotes \" ' \\ ; = % and\nnew lines\ttabs"),
        QStringLiteral("cGFzc3dvcmQ="),  // looks like base64, stays text
        QString(2048, QChar(u'é')),
    };
    const QString account = uniqueAccount();
    for (const QString& password : passwords) {
        SCOPED_TRACE(password.left(20).toStdString());
        Error error;
        ASSERT_TRUE(keychain.storePassword(kReports, account, password, &error)) << qPrintable(error.localizedFailureReason());
        const auto read = keychain.readPassword(kReports, account, &error);
        ASSERT_TRUE(read.has_value()) << qPrintable(error.localizedFailureReason());
        EXPECT_EQ(*read, password);
        EXPECT_FALSE(read->isNull());
    }
    // A null password is stored as the empty one.
    ASSERT_TRUE(keychain.storePassword(kReports, account, QString()));
    EXPECT_EQ(keychain.readPassword(kReports, account), QStringLiteral(""));
    EXPECT_TRUE(keychain.deletePassword(kReports, account));
}

TEST_F(SecretServiceKeychainTest, WorksFromWorkerThreadsAndTheMainThreadAtOnce) {
    // Plain threads with no event loop, a serial queue and the global pool,
    // all at once, while the main thread uses the keychain too.
    constexpr int kRounds = 5;
    std::atomic<int> failures{0};
    auto work = [&](const QString& tag) {
        for (int i = 0; i < kRounds; ++i) {
            const QString account = tag + "-" + QString::number(i);
            const QString password = QStringLiteral("pw-%1-%2-ü").arg(tag).arg(i);
            Error error;
            if (!keychain.storePassword(kReports, account, password, &error)) ++failures;
            if (keychain.readPassword(kReports, account, &error) != password) ++failures;
            if (!keychain.deletePassword(kReports, account, &error)) ++failures;
            if (keychain.readPassword(kReports, account, &error).has_value() || !error.isNull()) ++failures;
        }
    };
    const QString run = uniqueAccount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(work, run + "-thread" + QString::number(t));
    QSemaphore done;
    platform::DispatchQueue queue("test.keychain");
    queue.async([&] {
        work(run + "-serial");
        done.release();
    });
    platform::DispatchQueue::global().async([&] {
        work(run + "-pool");
        done.release();
    });
    work(run + "-main");
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(done.tryAcquire(2, 60000));
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(SecretServiceKeychainTest, TheSharedKeychainIsTheSecretService) {
    // The test entry point installs an in-memory keychain; clearing it gives the
    // application's default back.
    Keychain::setShared(nullptr);
    const auto shared = Keychain::shared();
    ASSERT_NE(dynamic_cast<SecretServiceKeychain*>(shared.get()), nullptr);
    const QString account = QStringLiteral("%1@example.com").arg(uniqueAccount());
    ASSERT_TRUE(shared->storePassword(kService, account, "through the shared one"));
    EXPECT_EQ(keychain.readPassword(kService, account), "through the shared one");
    EXPECT_TRUE(keychain.deletePassword(kService, account));
}

// ---------------------------------------------------------------------------
// With no keyring to be reached: the store fails with an error and the
// password is written nowhere. Each environment runs in a child process, since
// a process settles its bus connection and keyring backend on first use.

namespace {

// Every file under `root` whose bytes contain `needle`.
QStringList filesContaining(const QString& root, const QByteArray& needle) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) found << file.fileName();
    }
    return found;
}

}  // namespace

TEST(KeychainWithoutKeyringChild, StoreFailsAndNothingIsWritten) {
    if (!qEnvironmentVariableIsSet(kChildVariable)) GTEST_SKIP() << "runs as a child process only";
    const QString canary = qEnvironmentVariable(kCanaryVariable);
    ASSERT_FALSE(canary.isEmpty());
    // HOME and the XDG folders all lie under the test root.
    const QString root = qEnvironmentVariable("TARVEK_TEST_ROOT");
    ASSERT_FALSE(root.isEmpty());
    const QString account = uniqueAccount();
    SecretServiceKeychain keychain(30s);

    Error error;
    EXPECT_FALSE(keychain.storePassword(kReports, account, canary, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(error.domain(), Keychain::kErrorDomain);
    EXPECT_NE(error.code(), Keychain::kTimedOut);
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    EXPECT_FALSE(error.localizedFailureReason().isEmpty());
    EXPECT_FALSE((error.debugString() + error.localizedFailureReason()).contains(canary));
    std::printf("store error: %s (%s)\n", qPrintable(error.debugString()), qPrintable(error.localizedFailureReason()));
    // Looked for before anything else runs: a delete would clear a plain-text copy.
    EXPECT_EQ(filesContaining(root, canary.toUtf8()), QStringList());
    EXPECT_EQ(filesContaining(root, canary.toUtf8().toBase64()), QStringList());

    error = Error();
    EXPECT_EQ(keychain.readPassword(kReports, account, &error), std::nullopt);
    EXPECT_FALSE(error.isNull()) << "an unreachable keyring is not a missing item";
    error = Error();
    EXPECT_FALSE(keychain.deletePassword(kReports, account, &error));
    EXPECT_FALSE(error.isNull());
}

TEST(KeychainWithoutKeyring, StoreFailsAndLeavesNoPlainTextAnywhere) {
    if (qEnvironmentVariableIsSet(kChildVariable) || qEnvironmentVariableIsSet(kLockedChildVariable))
        GTEST_SKIP() << "the parent side";
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString deadBus = QStringLiteral("unix:path=%1/no-bus-here").arg(scratch.path());

    struct Case {
        const char* name;
        std::vector<std::pair<QString, QString>> set;
        QStringList unset;
        bool needsLiveBus;
    };
    const std::vector<Case> cases = {
        {"bus address that answers nothing", {{"DBUS_SESSION_BUS_ADDRESS", deadBus}}, {}, false},
        {"no bus address at all", {}, {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}, false},
        // A desktop whose wallet is the one the library would fall back to
        // plain text for, when its wallet cannot be reached.
        {"desktop wallet, no bus",
         {{"DBUS_SESSION_BUS_ADDRESS", deadBus}, {"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "4"}},
         {},
         false},
        {"desktop wallet not running", {{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "4"}}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsLiveBus && !haveSessionBus()) continue;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : c.unset) env.remove(name);
        for (const auto& [name, value] : c.set) env.insert(name, value);
        env.insert(kChildVariable, "1");
        // Plain ASCII, so that it would be found in whatever file it landed in.
        const QString canary = "canary" + QUuid::createUuid().toString(QUuid::Id128);
        env.insert(kCanaryVariable, canary);

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KeychainWithoutKeyringChild.*"});
        ASSERT_TRUE(child.waitForFinished(120000)) << "the child did not finish";
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << qPrintable(output);
        EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.") && !output.contains("SKIPPED")) << qPrintable(output);
        // Whatever else the child did, it left nothing in this process's folders either.
        EXPECT_EQ(filesContaining(qEnvironmentVariable("TARVEK_TEST_ROOT"), canary.toUtf8()), QStringList());
    }
}

// ---------------------------------------------------------------------------
// A locked keyring that cannot be unlocked (no prompt can be shown here): a
// password that is there must not read as missing, nor a delete pass for done.
// The keyring stays locked, so the child gets a keyring of its own.

TEST(LockedKeyringChild, ReadsAndChangesFailWithAnError) {
    if (!qEnvironmentVariableIsSet(kLockedChildVariable)) GTEST_SKIP() << "runs as a child process only";
    SecretServiceKeychain keychain(30s);
    const QString account = uniqueAccount();
    Error error;
    ASSERT_TRUE(keychain.storePassword(kReports, account, "before locking", &error))
        << qPrintable(error.localizedFailureReason());

    QDBusInterface secrets("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           QDBusConnection::sessionBus());
    const QDBusReply<QDBusObjectPath> collection = secrets.call("ReadAlias", QStringLiteral("default"));
    ASSERT_TRUE(collection.isValid()) << qPrintable(collection.error().message());
    const QDBusMessage locked = secrets.call("Lock", QVariant::fromValue(QList<QDBusObjectPath>{collection.value()}));
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << qPrintable(locked.errorMessage());

    EXPECT_EQ(keychain.readPassword(kReports, account, &error), std::nullopt);
    EXPECT_EQ(error.code(), Keychain::kAccessDenied) << qPrintable(error.debugString());

    error = Error();
    EXPECT_FALSE(keychain.storePassword(kReports, account, "after locking", &error));
    EXPECT_EQ(error.code(), Keychain::kAccessDenied) << qPrintable(error.debugString());

    error = Error();
    EXPECT_FALSE(keychain.deletePassword(kReports, account, &error));
    EXPECT_EQ(error.code(), Keychain::kAccessDenied) << qPrintable(error.debugString());

    // An item that does not exist is still just missing.
    error = Error();
    EXPECT_EQ(keychain.readPassword(kReports, uniqueAccount(), &error), std::nullopt);
    EXPECT_TRUE(error.isNull()) << qPrintable(error.debugString());
}

TEST(LockedKeyring, ReadsAndChangesFailWithAnError) {
    if (!haveSessionBus() || qEnvironmentVariableIsSet(kChildVariable) || qEnvironmentVariableIsSet(kLockedChildVariable))
        GTEST_SKIP() << "needs scripts/with-keyring";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kLockedChildVariable, "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(TARVEK_WITH_KEYRING, {QCoreApplication::applicationFilePath(), "--gtest_filter=LockedKeyringChild.*"});
    ASSERT_TRUE(child.waitForFinished(120000)) << "the child did not finish";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.") && !output.contains("SKIPPED")) << qPrintable(output);
}
