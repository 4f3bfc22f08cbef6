#include "platform/foundation/user_defaults.h"

#include "support/child_test_process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <sys/inotify.h>
#include <unistd.h>

#include <vector>

using platform::Date;
using platform::UserDefaults;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("prefs/test.defaults"); }
};

// Counts the times a file is written whole (a new file moved onto its name, as
// QSettings writes), as the kernel sees them.
class FileWriteCounter {
public:
    explicit FileWriteCounter(const QString& path) : m_name(QFileInfo(path).fileName().toLocal8Bit()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).absolutePath()).constData(), IN_MOVED_TO);
    }
    ~FileWriteCounter() { ::close(m_fd); }
    int writes() {
        alignas(inotify_event) char buffer[8192];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0 && m_name == event->name) ++m_writes;
                at += sizeof(inotify_event) + event->len;
            }
        return m_writes;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_writes = 0;
};

struct Change {
    QString key;
    QVariant value;
};

}  // namespace

TEST_F(UserDefaultsTest, StoredValuesHideRegisteredOnesAndOnlyStoredValuesPersist) {
    {
        UserDefaults defaults(path());
        defaults.registerDefaults({{"Switch", true}, {"Count", 3}});
        EXPECT_TRUE(defaults.boolForKey("Switch"));
        EXPECT_EQ(defaults.integerForKey("Count"), 3);

        defaults.setValue("Switch", false);
        EXPECT_FALSE(defaults.boolForKey("Switch"));
        defaults.remove("Switch");
        EXPECT_TRUE(defaults.boolForKey("Switch"));  // the default shows again

        defaults.setValue("Count", 7);
        defaults.setValue("Gone", "x");
        defaults.setValue("Gone", QVariant());  // an invalid value removes
        EXPECT_FALSE(defaults.value("Gone").isValid());
        EXPECT_TRUE(defaults.synchronize());
    }
    UserDefaults reopened(path());
    EXPECT_EQ(reopened.value("Count"), QVariant(7));
    EXPECT_FALSE(reopened.value("Switch").isValid());  // registered, never stored
    EXPECT_FALSE(reopened.value("Gone").isValid());
}

TEST_F(UserDefaultsTest, ValuesReadBackWithTheirTypesAcrossInstances) {
    const Date date = Date::fromReferenceSeconds(400000000.25);
    const QVariantMap map{{"nested", QVariantList{1, QVariant::fromValue(date)}}, {"flag", false}};
    const std::vector<std::pair<QString, QVariant>> cases = {
        {"bool", true},
        {"int", 42},
        {"big", qint64(1) << 40},
        {"double", 2.5},
        {"integral double", 5.0},
        {"text", QString("héllo")},
        {"empty text", QString("")},
        {"bytes", QByteArray("\x00\x01\xff", 3)},
        {"date", QVariant::fromValue(date)},
        {"map", map},
        // Keys are plain text: slashes and escapes must not turn into groups.
        {"AccountPagingView-x-coredata://ABC/TVKProduct/p1", 2},
        {"a\\b", 3},
        {"literal %2F", 4},
        {"", 5},
    };
    {
        UserDefaults defaults(path());
        for (const auto& [key, value] : cases) defaults.setValue(key, value);
    }
    UserDefaults reopened(path());
    for (const auto& [key, value] : cases) {
        const QVariant got = reopened.value(key);
        EXPECT_EQ(got.metaType(), value.metaType()) << qPrintable(key);
        EXPECT_EQ(got, value) << qPrintable(key);
    }
    EXPECT_EQ(reopened.dateForKey("date"), date);  // the quarter second survives
    EXPECT_FALSE(reopened.value("AccountPagingView-x-coredata:/ABC/TVKProduct/p1").isValid());
    EXPECT_FALSE(reopened.value("a/b").isValid());
}

TEST_F(UserDefaultsTest, TypedReadings) {
    UserDefaults defaults(path());
    defaults.registerDefaults({
        {"yes", "YES"},
        {"true", "true"},
        {"no", "NO"},
        {"one", "1"},
        {"zero", 0},
        {"half", 0.5},
        {"number text", "12.9"},
        {"int", 12},
        {"real", -3.7},
        {"list", QStringList{"a", "b"}},
    });
    EXPECT_TRUE(defaults.boolForKey("yes"));
    EXPECT_TRUE(defaults.boolForKey("true"));
    EXPECT_FALSE(defaults.boolForKey("no"));
    EXPECT_TRUE(defaults.boolForKey("one"));
    EXPECT_FALSE(defaults.boolForKey("zero"));
    EXPECT_TRUE(defaults.boolForKey("half"));
    EXPECT_FALSE(defaults.boolForKey("missing"));

    EXPECT_EQ(defaults.integerForKey("number text"), 12);
    EXPECT_EQ(defaults.integerForKey("real"), -3);
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("number text"), 12.9);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("int"), 12.0);

    EXPECT_EQ(defaults.stringForKey("int"), "12");
    EXPECT_TRUE(defaults.stringForKey("list").isNull());
    EXPECT_TRUE(defaults.stringForKey("missing").isNull());
    EXPECT_EQ(defaults.listForKey("list"), QVariantList({"a", "b"}));
    EXPECT_TRUE(defaults.listForKey("int").isEmpty());
    EXPECT_TRUE(defaults.mapForKey("list").isEmpty());
    EXPECT_TRUE(defaults.dateForKey("int").isNull());
    EXPECT_TRUE(defaults.dataForKey("yes").isNull());
}

TEST_F(UserDefaultsTest, ChangeCallbacksFireOnlyWhenTheVisibleValueChanges) {
    UserDefaults defaults(path());
    std::vector<Change> switchChanges, allChanges;
    auto one = defaults.observe("Switch", [&](const QString& k, const QVariant& v) { switchChanges.push_back({k, v}); });
    auto all = defaults.observe(QString(), [&](const QString& k, const QVariant& v) { allChanges.push_back({k, v}); });

    defaults.registerDefaults({{"Switch", true}});  // visible: none -> true
    defaults.registerDefaults({{"Switch", true}});  // unchanged
    defaults.setValue("Switch", true);  // stored, but the same visible value
    defaults.setValue("Switch", false);  // true -> false
    defaults.registerDefaults({{"Switch", 1}});  // hidden by the stored value
    defaults.remove("Switch");  // false -> the default 1
    defaults.setValue("Other", "x");

    ASSERT_EQ(switchChanges.size(), 3u);
    EXPECT_EQ(switchChanges[0].value, QVariant(true));
    EXPECT_EQ(switchChanges[1].value, QVariant(false));
    EXPECT_EQ(switchChanges[2].value, QVariant(1));
    EXPECT_EQ(switchChanges[2].key, "Switch");
    ASSERT_EQ(allChanges.size(), 4u);
    EXPECT_EQ(allChanges[3].key, "Other");

    // Another instance over the same file has its own observers.
    UserDefaults other(path());
    other.setValue("Switch", "changed elsewhere");
    EXPECT_EQ(switchChanges.size(), 3u);

    one.reset();
    defaults.setValue("Switch", 99);
    EXPECT_EQ(switchChanges.size(), 3u);
    EXPECT_EQ(allChanges.size(), 5u);
}

TEST_F(UserDefaultsTest, SynchronizePicksUpWhatAnotherInstanceWrote) {
    UserDefaults first(path());
    UserDefaults second(path());
    first.setValue("A", 1);
    second.setValue("B", 2);  // must not drop A from the file
    EXPECT_FALSE(first.value("B").isValid());
    EXPECT_TRUE(second.synchronize());
    EXPECT_TRUE(first.synchronize());
    EXPECT_EQ(first.value("A"), QVariant(1));
    EXPECT_EQ(first.value("B"), QVariant(2));
}

// Changes are held back before they are written; a reader of the file in this
// process still sees every change made before it read (the file, once written,
// holds them too), and sees nothing of what came after.
TEST_F(UserDefaultsTest, AReaderInTheProcessSeesChangesNotYetWritten) {
    UserDefaults writer(path());
    writer.setValue("Start", 1);
    writer.remove("Gone");
    writer.setValue("Gone", "back");
    writer.remove("Gone");
    UserDefaults reader(dir.filePath("prefs/../prefs/test.defaults"));  // the same file
    EXPECT_EQ(reader.value("Start"), QVariant(1));
    EXPECT_FALSE(reader.value("Gone").isValid());

    writer.setValue("Start", 2);
    EXPECT_EQ(reader.value("Start"), QVariant(1));  // not read again yet
    EXPECT_TRUE(reader.synchronize());
    EXPECT_EQ(reader.value("Start"), QVariant(2));
}

TEST_F(UserDefaultsTest, UnreadableFileGivesEmptyDefaults) {
    QDir().mkpath(dir.filePath("prefs"));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a preferences file");
    file.close();
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.value("anything").isValid());
    defaults.setValue("A", 1);
    EXPECT_EQ(defaults.value("A"), QVariant(1));
}

TEST(UserDefaultsStandard, LivesInTheUsersConfigFolder) {
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(&standard, &UserDefaults::standard());
    EXPECT_TRUE(standard.filePath().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))))
        << qPrintable(standard.filePath());
}

// A window moved or resized, a sort changed, a start on a big folder: bursts of
// changes, each of which used to rewrite and sync the whole file.
TEST_F(UserDefaultsTest, ABurstOfChangesIsWrittenOnceItSettles) {
    UserDefaults defaults(path());
    defaults.setValue("Seed", 1);
    ASSERT_TRUE(defaults.synchronize());
    FileWriteCounter counter(path());
    for (int i = 0; i < 200; ++i) {
        defaults.setValue("NSWindow Frame Account", QStringLiteral("0 0 %1 600").arg(800 + i));
        defaults.setValue(QStringLiteral("Sort %1").arg(i % 5), i);
    }
    defaults.remove("Seed");
    // Read back at once, before anything reached the disk.
    EXPECT_EQ(defaults.stringForKey("NSWindow Frame Account"), "0 0 999 600");
    EXPECT_FALSE(defaults.value("Seed").isValid());
    EXPECT_EQ(counter.writes(), 0);

    QElapsedTimer waited;
    waited.start();
    while (counter.writes() == 0 && waited.elapsed() < 30000) QThread::msleep(20);
    QThread::msleep(800);  // nothing more follows
    EXPECT_EQ(counter.writes(), 1);

    UserDefaults reader(path());
    EXPECT_EQ(reader.stringForKey("NSWindow Frame Account"), "0 0 999 600");
    EXPECT_EQ(reader.integerForKey("Sort 4"), 199);
    EXPECT_FALSE(reader.value("Seed").isValid());
}

// A steady stream of changes still reaches the disk every few seconds (three at
// the most, and the write's own time): the bound leaves a loaded machine room.
TEST_F(UserDefaultsTest, ChangesThatNeverSettleAreWrittenWithinSeconds) {
    UserDefaults defaults(path());
    defaults.setValue("Seed", 1);
    ASSERT_TRUE(defaults.synchronize());
    FileWriteCounter counter(path());
    QElapsedTimer elapsed;
    elapsed.start();
    int value = 0;
    while (counter.writes() == 0 && elapsed.elapsed() < 30000) {
        defaults.setValue("Moving", ++value);
        QThread::msleep(50);
    }
    EXPECT_EQ(counter.writes(), 1);
    EXPECT_LT(elapsed.elapsed(), 15000);
}

// The child half of the next test: writes a value into a store it never ends and
// leaves at once, through the end of the application object.
TEST(UserDefaultsAtQuit, ChildWritesAndQuits) {
    const QString file = qEnvironmentVariable("TARVEK_DEFAULTS_QUIT_FILE");
    if (file.isEmpty()) GTEST_SKIP() << "run by UserDefaultsAtQuit.AValueSetJustBeforeQuitIsOnDiskAfterIt";
    auto* defaults = new UserDefaults(file);  // lives on, as the standard store does
    defaults->setValue("TarvekOpenWindowPref", QVariantList{QVariantMap{{"persistentId", "window 1"}}});
}

TEST(UserDefaultsAtQuit, AValueSetJustBeforeQuitIsOnDiskAfterIt) {
    QTemporaryDir dir;
    const QString file = dir.filePath("quit.defaults");
    QProcess child;
    QProcessEnvironment environment = testing_support::childTestEnvironment();
    environment.insert("TARVEK_DEFAULTS_QUIT_FILE", file);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UserDefaultsAtQuit.ChildWritesAndQuits"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    UserDefaults reader(file);
    const QVariantList windows = reader.listForKey("TarvekOpenWindowPref");
    ASSERT_EQ(windows.size(), 1);
    EXPECT_EQ(windows.first().toMap().value("persistentId"), "window 1");
}
