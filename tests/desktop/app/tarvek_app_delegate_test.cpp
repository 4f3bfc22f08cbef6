// The application delegate over a real document: its registered defaults, the first
// launch or the account windows at start, which menu commands are enabled (before the
// document, during the first launch, with an account window, while a download runs),
// the update check's timing and the relaunch held during a download, reopening
// without windows, a quit asked for before the document exists, the reopen channel a
// second start talks to, and the first-launch window's close button.
#include "desktop/app/app_startup.h"
#include "desktop/app/auto_download_schedule.h"
#include "desktop/app/reopen_channel.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"
#include "desktop/dialogs/preferences/preferences_accounts_tab.h"
#include "desktop/dialogs/preferences/preferences_controller.h"

#include "common/download_import/import_manager.h"
#include "common/download_import/import_step.h"
#include "common/download_import/import_step_factory.h"
#include "common/model/entity_access.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/money/currency_converter.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

#include "support/manual_clock.h"
#include "support/wait_for.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TarvekAppDelegateTest : ::testing::Test {
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.filePath(QStringLiteral("defaults.plist"))};
    TarvekAppDelegate delegate{defaults, TarvekAppDelegate::Settings::standard()};

    ~TarvekAppDelegateTest() override {
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
        if (delegate.tarvekDocument()) delegate.tarvekDocument()->schedule().cancelActiveAutoDownloads();
    }

    QString folder() const { return dir.filePath(QStringLiteral("Data.tarvek")); }

    // A data folder whose service account finished (or not) the first launch, with one account.
    void prepareStore(bool firstLaunchFinished) {
        QDir().mkpath(folder());
        TVKDocument base(folder());
        const ManagedObjectContextPtr root = base.managedObjectContext();
        ASSERT_TRUE(root);
        root->performAndWait([&] {
            auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
            owner->setFirstLaunchFinished(firstLaunchFinished);
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(QStringLiteral("Main"));
            account->setUuid(QStringLiteral("0A1B2C3D-0000-4000-8000-00000000B0B0"));
            account->setTarvekAccount(owner);
            platform::Error error;
            ASSERT_TRUE(tvk_save(root, &error));
        });
    }

    // Signs the service account in and gives the store account its user name and,
    // when given, its password, as a first launch that reached its download leaves them.
    void signInWithStoreAccount(const QString& password) {
        TVKDocument base(folder());
        const ManagedObjectContextPtr root = base.managedObjectContext();
        ASSERT_TRUE(root);
        root->performAndWait([&] {
            auto owner = TVKTarvekAccount::sharedAccountForContext(root);
            ASSERT_TRUE(owner);
            owner->setEmail(QStringLiteral("owner@example.com"));
            owner->setCredentials(QByteArrayLiteral("token"));
            const auto accounts = owner->connectAccounts();
            ASSERT_EQ(accounts.size(), 1);
            platform::Error error;
            ASSERT_TRUE(accounts.first()->storeUsername(QStringLiteral("main@example.com"), password, &error));
            ASSERT_TRUE(tvk_save(root, &error));
        });
    }

    // Start-up as the entry runs it, the document built on this thread.
    void start() {
        delegate.awakeFromNib(folder(), false, [this](const QString& dataFolder, auto done) {
            TarvekDocument::Environment environment;
            environment.defaults = &defaults;
            environment.application = &delegate.state();
            auto document = TarvekDocument::create(dataFolder, environment);
            ASSERT_TRUE(document);
            desktop::wireDocument(*document, delegate);
            done(document);
        });
    }

    bool enabled(const char* name) {
        delegate.mainMenu().refresh();
        QAction* action = delegate.mainMenu().action(QString::fromLatin1(name));
        return action && action->isEnabled();
    }
};

TEST_F(TarvekAppDelegateTest, RegistersTheAutomaticDownloadSwitches) {
    EXPECT_TRUE(defaults.boolForKey(TarvekAppDelegate::kAutoDownloadReportsKey));
    EXPECT_TRUE(defaults.boolForKey(TarvekAppDelegate::kAutoDownloadRankingsKey));
    EXPECT_FALSE(defaults.boolForKey(TarvekAppDelegate::kAutoDownloadReviewsKey));
}

TEST_F(TarvekAppDelegateTest, AFirstStartShowsTheFirstLaunchAndKeepsNewWindowsAndPreferencesOff) {
    // Before anything: the quit is off until start-up ran, new windows need a document.
    EXPECT_FALSE(enabled("terminate:"));
    prepareStore(false);
    start();
    ASSERT_TRUE(delegate.firstLaunchWindow());
    EXPECT_TRUE(delegate.firstLaunchWindow()->isVisible());
    EXPECT_TRUE(delegate.showingFirstLaunch());
    EXPECT_TRUE(delegate.tarvekDocument()->windowControllers().empty());
    EXPECT_TRUE(enabled("terminate:"));
    EXPECT_FALSE(enabled("createAccountWindow:"));
    EXPECT_FALSE(enabled("showPreferences:"));
    EXPECT_FALSE(enabled("downloadAll:"));
    EXPECT_TRUE(enabled("openSupportPage:"));
}

// The end of a first launch was never written (the disk was full at Get Started): the
// next start walks the first launch again, whether or not the store account already
// holds what its download needs.
struct UnfinishedFirstLaunch : TarvekAppDelegateTest, ::testing::WithParamInterface<bool> {};

TEST_P(UnfinishedFirstLaunch, IsWalkedAgain) {
    prepareStore(false);
    signInWithStoreAccount(GetParam() ? QStringLiteral("pw") : QString());
    start();
    TarvekDocument* document = delegate.tarvekDocument();
    ASSERT_TRUE(document);
    ASSERT_TRUE(delegate.firstLaunchWindow());
    EXPECT_TRUE(delegate.showingFirstLaunch());
    EXPECT_TRUE(document->windowControllers().empty());
}

INSTANTIATE_TEST_SUITE_P(StoreAccounts, UnfinishedFirstLaunch, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "WithPassword" : "WithoutPassword"); });

TEST_F(TarvekAppDelegateTest, CommandsFollowTheMainWindowAndTheDownloadFlag) {
    prepareStore(true);
    start();
    TarvekDocument* document = delegate.tarvekDocument();
    ASSERT_SOON((document->windowControllers().size()) == (size_t(1)));
    EXPECT_FALSE(delegate.showingFirstLaunch());

    struct Case {
        const char* command;
        bool idle;  // an account window is main, no download runs
        bool downloading;  // the same while a download runs
    };
    const Case cases[] = {
        {"downloadAll:", true, false},
        {"downloadReports:", true, false},
        {"downloadRankings:", true, false},
        {"downloadReviews:", true, false},
        {"reloadReports:", true, false},
        {"importDataFromFiles:", true, false},
        {"updateIconsAndCategories:", true, false},
        {"showPreferences:", true, false},
        {"manageAccounts:", true, false},
        {"showAddAccountDialog:", true, false},
        // The document keeps the new-window command on; the delegate's pages stay on.
        {"createAccountWindow:", true, true},
        {"openSupportPage:", true, true},
        {"openTwitterPage:", true, true},
        {"openFacebookPage:", true, true},
        {"terminate:", true, true},
        // Every other document command waits for the download, the export and the
        // backup included (the backup writes the list of failed copies the import's
        // steps write too).
        {"showExportDialog:", true, false},
        {"backupReports:", true, false},
        {"setVendorIds:", true, false},
        // The end date needs a dated Details tab.
        {"setEndDateToToday:", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(enabled(c.command), c.idle) << c.command;
    delegate.setDownloadInProgress(true);
    for (const Case& c : cases) EXPECT_EQ(enabled(c.command), c.downloading) << "downloading: " << c.command;
    delegate.setDownloadInProgress(false);
    EXPECT_TRUE(enabled("downloadAll:"));
}

// The menu bar as a person sees it: every menu, its items in order with their
// separators, names, titles, shortcuts and whether each is on.
std::string dumpMenuBar(TarvekAppDelegate& delegate) {
    delegate.mainMenu().refresh();
    const std::unique_ptr<QMenuBar> bar(delegate.mainMenu().makeMenuBar());
    QString out;
    const std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& indent) {
        out += indent + menu->title() + QLatin1Char('\n');
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) out += indent + QStringLiteral("  --\n");
            else if (action->menu()) walk(action->menu(), indent + QStringLiteral("  "));
            else
                out += indent + QStringLiteral("  %1 | %2 | %3 | %4%5\n")
                                    .arg(action->objectName(), action->text(),
                                         action->shortcut().toString(QKeySequence::PortableText),
                                         action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"),
                                         action->isCheckable() ? QStringLiteral(" | checkable") : QString());
        }
    };
    for (QAction* top : bar->actions())
        if (top->menu()) walk(top->menu(), QString());
    return out.toStdString();
}

// Which items are on in a state, as "name" lines; every other item of the full list is off.
std::string menuBarIn(const QStringList& on) {
    struct Item {
        const char* line;  // before the state
        const char* name;
    };
    static const Item items[] = {
        {"&Tarvek", nullptr},
        {"  showAboutPanel: | About Tarvek |  | ", "showAboutPanel:"},
        {"  --", nullptr},
        {"  showPreferences: | Preferences… | Ctrl+, | ", "showPreferences:"},
        {"  --", nullptr},
        {"  terminate: | Quit Tarvek | Ctrl+Q | ", "terminate:"},
        {"&File", nullptr},
        {"  createAccountWindow: | New Window | Ctrl+N | ", "createAccountWindow:"},
        {"  --", nullptr},
        {"  importDataFromFiles: | Import Reports from Files… | Ctrl+O | ", "importDataFromFiles:"},
        {"  showExportDialog: | Export… | Ctrl+E | ", "showExportDialog:"},
        {"  backupReports: | Back Up All Reports |  | ", "backupReports:"},
        {"&Download", nullptr},
        {"  downloadAll: | Download All | Ctrl+D | ", "downloadAll:"},
        {"  downloadReports: | Download Reports | Ctrl+Shift+D | ", "downloadReports:"},
        {"  downloadRankings: | Download Rankings | Ctrl+Alt+D | ", "downloadRankings:"},
        {"  downloadReviews: | Download Reviews | Meta+Ctrl+D | ", "downloadReviews:"},
        {"  --", nullptr},
        {"  reloadReports: | Reload Reports |  | ", "reloadReports:"},
        {"  updateIconsAndCategories: | Update Icons and Categories |  | ", "updateIconsAndCategories:"},
        {"&Accounts", nullptr},
        {"  showAddAccountDialog: | Add Account… |  | ", "showAddAccountDialog:"},
        {"  manageAccounts: | Manage Accounts… |  | ", "manageAccounts:"},
        {"  setVendorIds: | Vendor IDs… |  | ", "setVendorIds:"},
        {"&View", nullptr},
        {"  setEndDateToToday: | Set End Date to Today | Ctrl+T | ", "setEndDateToToday:"},
        {"&Help", nullptr},
        {"  openSupportPage: | Tarvek Support |  | ", "openSupportPage:"},
        {"  openTwitterPage: | Tarvek on Twitter |  | ", "openTwitterPage:"},
        {"  openFacebookPage: | Tarvek on Facebook |  | ", "openFacebookPage:"},
    };
    QString out;
    for (const Item& item : items) {
        out += QString::fromUtf8(item.line);
        if (item.name) out += on.contains(QLatin1String(item.name)) ? QStringLiteral("on") : QStringLiteral("off");
        out += QLatin1Char('\n');
    }
    return out.toStdString();
}

TEST_F(TarvekAppDelegateTest, TheMenuBarKeepsItsItemsOrderShortcutsAndRulesFromStartThroughTheFirstLaunch) {
    const QStringList pages = {"showAboutPanel:", "openSupportPage:", "openTwitterPage:", "openFacebookPage:"};
    // Before start-up: no quit yet, nothing of the document's.
    EXPECT_EQ(dumpMenuBar(delegate), menuBarIn(pages));
    prepareStore(false);
    start();
    ASSERT_TRUE(delegate.showingFirstLaunch());
    EXPECT_EQ(dumpMenuBar(delegate), menuBarIn(pages + QStringList{"terminate:"}));
    delegate.setDownloadInProgress(true);
    EXPECT_EQ(dumpMenuBar(delegate), menuBarIn(pages + QStringList{"terminate:"}));
    delegate.setDownloadInProgress(false);
    delegate.setCanQuit(false);
    EXPECT_EQ(dumpMenuBar(delegate), menuBarIn(pages));
}

TEST_F(TarvekAppDelegateTest, TheMenuBarFollowsTheAccountWindowTheDownloadAndTheClosedWindows) {
    prepareStore(true);
    start();
    TarvekDocument* document = delegate.tarvekDocument();
    ASSERT_SOON(document->windowControllers().size() == size_t(1));
    const QStringList always = {
        "showAboutPanel:", "openSupportPage:", "openTwitterPage:", "openFacebookPage:", "terminate:", "createAccountWindow:"};
    const QStringList idle = {
        "showPreferences:",      "importDataFromFiles:", "showExportDialog:", "backupReports:", "downloadAll:",
        "downloadReports:",      "downloadRankings:",    "downloadReviews:",  "reloadReports:", "updateIconsAndCategories:",
        "showAddAccountDialog:", "manageAccounts:",      "setVendorIds:"};
    EXPECT_EQ(dumpMenuBar(delegate), menuBarIn(always + idle));
    delegate.setDownloadInProgress(true);
    EXPECT_EQ(dumpMenuBar(delegate), menuBarIn(always));
    delegate.setDownloadInProgress(false);
    // The first launch shown again over the window: nothing of the document's, no new window.
    delegate.setShowingFirstLaunch(true);
    EXPECT_EQ(dumpMenuBar(delegate),
              menuBarIn({"showAboutPanel:", "openSupportPage:", "openTwitterPage:", "openFacebookPage:", "terminate:"}));
    delegate.setShowingFirstLaunch(false);
    // No account window left: only a new one can be made.
    QPointer<AccountWindow> closed = document->windowControllers().front().get();
    closed->close();
    ASSERT_SOON(document->windowControllers().empty());
    EXPECT_EQ(dumpMenuBar(delegate), menuBarIn(always));
    // Gone before the defaults it writes its frame to.
    ASSERT_SOON(!closed);
}

TEST_F(TarvekAppDelegateTest, ThePreferencesOpenFromTheMenusAndCloseWhenADownloadStarts) {
    prepareStore(true);
    start();
    TarvekDocument* document = delegate.tarvekDocument();
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->windowControllers().size() == 1; }, 5000));
    EXPECT_FALSE(delegate.preferencesWindowVisible());
    delegate.hidePreferences();  // nothing to hide yet

    delegate.performMenuCommand(QStringLiteral("showPreferences:"));
    KXPreferencesController* preferences = delegate.preferencesController();
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(delegate.preferencesWindowVisible());
    EXPECT_EQ(preferences->selectedTab(), KXPreferencesController::GeneralTab);

    // The reload a currency change starts leaves the window open; a download closes it.
    platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification);
    EXPECT_TRUE(delegate.preferencesWindowVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !delegate.downloadInProgress(); }, 20000));
    EXPECT_TRUE(delegate.preferencesWindowVisible());
    delegate.setDownloadInProgress(true);
    EXPECT_FALSE(delegate.preferencesWindowVisible());
    delegate.setDownloadInProgress(false);

    // The document's command opens the same window at the Accounts tab, with its account.
    delegate.performMenuCommand(QStringLiteral("manageAccounts:"));
    EXPECT_EQ(delegate.preferencesController(), preferences);
    EXPECT_TRUE(delegate.preferencesWindowVisible());
    EXPECT_EQ(preferences->selectedTab(), KXPreferencesController::AccountsTab);
    ASSERT_EQ(preferences->accountsTab()->accounts().size(), 1);
    EXPECT_EQ(preferences->accountsTab()->accounts().first()->name(), "Main");
}

TEST_F(TarvekAppDelegateTest, TheAboutCommandShowsOneAboutBoxWithTheVersion) {
    EXPECT_TRUE(enabled("showAboutPanel:"));
    delegate.performMenuCommand(QStringLiteral("showAboutPanel:"));
    delegate.performMenuCommand(QStringLiteral("showAboutPanel:"));
    QList<QLabel*> versions;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (QLabel* label : top->findChildren<QLabel*>())
                if (label->text() == QStringLiteral("Version 3.0.0")) versions << label;
    EXPECT_EQ(versions.size(), 1);
}

TEST_F(TarvekAppDelegateTest, ReopeningWithoutVisibleWindowsOpensOne) {
    prepareStore(true);
    start();
    TarvekDocument* document = delegate.tarvekDocument();
    ASSERT_SOON((document->windowControllers().size()) == (size_t(1)));
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(true));
    EXPECT_EQ(document->windowControllers().size(), size_t(1));
    document->windowControllers().front()->close();
    ASSERT_SOON(document->windowControllers().empty());
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    ASSERT_SOON((document->windowControllers().size()) == (size_t(1)));
}

TEST_F(TarvekAppDelegateTest, AQuitBeforeTheDocumentWaitsForIt) {
    prepareStore(true);
    EXPECT_FALSE(delegate.applicationShouldTerminate());
    start();
    // The waiting quit was asked again with the document there, and it may go now.
    EXPECT_TRUE(delegate.applicationShouldTerminate());
}

TEST_F(TarvekAppDelegateTest, UpdatesAreCheckedAfterSevenDaysAndHeldBackWhileADownloadRuns) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    int checks = 0;
    platform::Date last;
    delegate.setUpdater({[] { return true; }, [&] { return last; }, [&] { ++checks; }, {}});

    delegate.checkForUpdates();  // never checked
    EXPECT_EQ(checks, 1);
    for (auto [daysAgo, expected] : {std::pair{6, 1}, std::pair{7, 2}}) {
        last = clock.now().addingSeconds(-daysAgo * 86400.0);
        delegate.checkForUpdates();
        EXPECT_EQ(checks, expected) << daysAgo << " days";
    }

    int relaunches = 0;
    EXPECT_FALSE(delegate.shouldPostponeRelaunch([&] { ++relaunches; }));
    delegate.setDownloadInProgress(true);
    EXPECT_TRUE(delegate.shouldPostponeRelaunch([&] { ++relaunches; }));
    delegate.setDownloadInProgress(false);
    delegate.checkForUpdates();  // the end of the run performs the held relaunch, no check
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(checks, 2);
}

TEST(ReopenChannelTest, ASecondStartReachesTheRunningOneOnlyWhileItListens) {
    QTemporaryDir dir;
    const QString name = ReopenChannel::channelName(dir.path());
    EXPECT_NE(name, ReopenChannel::channelName(dir.filePath(QStringLiteral("other"))));
    std::atomic<bool> asked{false};
    {
        ReopenChannel channel;
        int reopens = 0;
        ASSERT_TRUE(channel.listen(name, [&] { ++reopens; }));
        // The asking side blocks; it runs on another thread while this one serves.
        std::thread second([&] { asked = ReopenChannel::askRunningInstanceToReopen(name, 3000); });
        ASSERT_SOON_WITHIN(asked.load(), 5000);
        second.join();
        EXPECT_EQ(reopens, 1);
    }
    EXPECT_FALSE(ReopenChannel::askRunningInstanceToReopen(name, 300));

    // The socket lies in a folder of this user's that nobody else can enter.
    struct stat folder {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(name).path()).constData(), &folder), 0) << name.toStdString();
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

namespace reopen_second_user {

constexpr uid_t kOtherUser = 65534;  // "nobody"

// A child process that becomes the other user and runs `body` with plain system
// calls (nothing of Qt's after a fork); its exit code is what `body` answers.
pid_t asOtherUser(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(100);
        ::_exit(body());
    }
    return child;
}

// The child's exit code, the event loop running meanwhile; -1 when it did not end in time.
int exitCodeOf(pid_t child, int timeoutMs) {
    int status = 0;
    pid_t done = 0;
    const bool ended = QTest::qWaitFor([&] { return (done = ::waitpid(child, &status, WNOHANG)) == child; }, timeoutMs);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sockaddr_un addressOf(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    return address;
}

}  // namespace reopen_second_user

// Tests run as root: a child turned into another user plays the second local user.
TEST(ReopenChannelTest, AnotherUsersProcessCanNeitherEndAStartNorAskForAWindow) {
    using namespace reopen_second_user;
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to play a second user";
    // A folder the other user can reach: the tests' own temporary folder is private.
    char shared[] = "/tmp/tarvek-second-user-XXXXXX";
    ASSERT_NE(::mkdtemp(shared), nullptr);
    QDir dir(QString::fromLocal8Bit(shared));
    struct Removal {
        QDir dir;
        ~Removal() { dir.removeRecursively(); }
    } removal{dir};
    ASSERT_EQ(::chmod(shared, 0777), 0);

    // Another user's socket that answers "ok" to whatever comes: the start goes on.
    const QByteArray fake = QFile::encodeName(dir.filePath(QStringLiteral("fake")));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t server = asOtherUser([&] {
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(fake);
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
        ::chmod(fake.constData(), 0777);
        if (::listen(listener, 4) != 0) return 2;
        if (::write(ready[1], "r", 1) != 1) return 5;
        const int peer = ::accept(listener, nullptr, nullptr);
        if (::write(peer, "ok\n", 3) != 3) return 6;
        char ignored[64];
        while (::read(peer, ignored, sizeof ignored) > 0) {}
        return 0;
    });
    ::close(ready[1]);  // a child that fails before it is ready ends the read
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_FALSE(ReopenChannel::askRunningInstanceToReopen(QString::fromLocal8Bit(fake), 2000));
    ::kill(server, SIGKILL);
    exitCodeOf(server, 5000);

    // Our channel with its socket opened to everyone by mistake: another user's
    // request is dropped unread, with no window and no "ok".
    const QString name = dir.filePath(QStringLiteral("ours"));
    ReopenChannel channel;
    int reopens = 0;
    ASSERT_TRUE(channel.listen(name, [&] { ++reopens; }));
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0777), 0);
    const QByteArray ours = QFile::encodeName(name);
    const pid_t client = asOtherUser([&] {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const sockaddr_un address = addressOf(ours);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 3;
        if (::write(socket, "reopen\n", 7) != 7) return 5;
        pollfd wait{socket, POLLIN, 0};
        char answer[8] = {};
        if (::poll(&wait, 1, 2000) > 0 && ::read(socket, answer, sizeof answer) > 0 && answer[0] == 'o') return 4;
        return 0;
    });
    EXPECT_EQ(exitCodeOf(client, 10000), 0);  // 3: not connected at all, 4: answered "ok"
    EXPECT_EQ(reopens, 0);
    ::close(ready[0]);
}

// An upgrade stage that shows its progress and never ends: quitting stays forbidden.
class EndlessUpgrade : public FirstLaunchUpgradeStage {
public:
    bool setup(TVKFirstLaunchWindowController&) override { return true; }
    void run(TVKFirstLaunchWindowController&) override {}
};

// The close button of the only window either quits or, while a stage must not be
// left, is refused; a second start then brings the first-launch window back, never
// an account window with its commands off.
TEST_F(TarvekAppDelegateTest, ClosingTheFirstLaunchWindowQuitsOrIsRefusedAndAReopenBringsItBack) {
    int quits = 0;
    delegate.setQuitFunction([&] { ++quits; });
    delegate.setFirstLaunchSlideDurationMs(0);
    delegate.setFirstLaunchUpgradeStage(std::make_shared<EndlessUpgrade>());
    prepareStore(false);
    start();
    QMainWindow* window = delegate.firstLaunchWindow();
    ASSERT_TRUE(window && window->isVisible());

    // At the sign-up page quitting is allowed: the close asks the application to quit.
    EXPECT_TRUE(delegate.canQuit());
    window->close();
    EXPECT_EQ(quits, 1);

    // A second start while the window is up (or hidden behind others) shows it again;
    // no account window comes.
    window->hide();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(delegate.tarvekDocument()->windowControllers().empty());

    // During the upgrade the window stays and nothing quits.
    delegate.firstLaunchController()->transitionToStage(first_launch::kUpgradeStage, 0);
    EXPECT_FALSE(delegate.canQuit());
    EXPECT_FALSE(enabled("terminate:"));
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(quits, 1);
}

// An upgrade stage that runs until the test lets it end, then moves the window on.
class HeldUpgrade : public FirstLaunchUpgradeStage {
public:
    bool setup(TVKFirstLaunchWindowController&) override { return true; }
    void run(TVKFirstLaunchWindowController& controller) override { m_running = &controller; }
    bool running() const { return m_running; }
    void finish() {
        if (!m_running) return;
        m_running->setNextVisible(true);
        m_running->nextStage();
    }

private:
    QPointer<TVKFirstLaunchWindowController> m_running;
};

// A quit asked for while the upgrade runs (SIGTERM's road) is neither lost nor taken
// up at once, where Qt's quit would find the window refusing to close: it waits,
// and the application quits as soon as the next stage allows it. The run ends when
// Qt's own event loop ends, as the process's does.
TEST_F(TarvekAppDelegateTest, AQuitAskedDuringTheUpgradeIsKeptUntilQuittingIsAllowed) {
    const auto upgrade = std::make_shared<HeldUpgrade>();
    delegate.setFirstLaunchSlideDurationMs(0);
    delegate.setFirstLaunchUpgradeStage(upgrade);
    prepareStore(false);  // its store account makes the next stage one that may be left
    start();
    TVKFirstLaunchWindowController* controller = delegate.firstLaunchController();
    ASSERT_TRUE(controller);
    controller->transitionToStage(first_launch::kUpgradeStage, 0);
    ASSERT_SOON(upgrade->running());
    ASSERT_FALSE(delegate.canQuit());

    bool upgradeEnded = false;
    QTimer steps;
    steps.setSingleShot(true);
    QObject::connect(&steps, &QTimer::timeout, [&] {
        delegate.terminate();
        // The upgrade goes on for a moment after the quit was asked for.
        QTimer::singleShot(300, &steps, [&] {
            upgradeEnded = true;
            upgrade->finish();
        });
    });
    steps.start(0);
    QTimer guard;  // a quit that never comes
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(30000);
    const int status = QCoreApplication::exec();
    EXPECT_EQ(status, 0) << "the kept quit never came";
    EXPECT_TRUE(upgradeEnded) << "the quit did not wait for the upgrade";
    EXPECT_EQ(controller->stage(), first_launch::kPreviousAccountsStage);
}

// A download step that ends only when its run is stopped.
class EndlessDownloadStep : public ImportStep {
public:
    EndlessDownloadStep() = default;
    QString title() const override { return QStringLiteral("Endless download"); }

protected:
    void runStep() override {}
};

// A quit signal (a log-out, a shutdown) during the first launch's own download,
// while Quit is greyed, is not kept for the download's end: the download stops and
// the application quits, and the next start walks the first launch again.
TEST_F(TarvekAppDelegateTest, AQuitDuringTheFirstDownloadStopsItAndQuits) {
    delegate.setFirstLaunchSlideDurationMs(0);
    prepareStore(false);
    ImportStepFactory factory;
    factory.downloadCurrencies = [](const ImportStepFactory::Document& document) -> ImportStepFactory::StepPtr {
        return ImportStep::stepWithDocument<EndlessDownloadStep>(document);
    };
    delegate.awakeFromNib(folder(), false, [this, factory](const QString& dataFolder, auto done) {
        TarvekDocument::Environment environment;
        environment.defaults = &defaults;
        environment.application = &delegate.state();
        environment.stepFactory = factory;
        environment.quit = [this] { delegate.terminate(); };
        auto document = TarvekDocument::create(dataFolder, environment);
        ASSERT_TRUE(document);
        desktop::wireDocument(*document, delegate);
        done(document);
    });
    TVKFirstLaunchWindowController* controller = delegate.firstLaunchController();
    ASSERT_TRUE(controller);
    controller->transitionToStage(first_launch::kDownloadStage, 0);
    const auto manager = delegate.tarvekDocument()->importManager();
    ASSERT_SOON(manager->downloadInProgress());
    ASSERT_FALSE(delegate.canQuit());
    EXPECT_FALSE(enabled("terminate:"));

    QTimer::singleShot(0, &delegate, [this] { delegate.terminate(); });
    QTimer guard;  // a quit kept for a download that never ends
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(60000);
    const int status = QCoreApplication::exec();
    EXPECT_EQ(status, 0) << "the quit waited for the download";
    EXPECT_FALSE(manager->downloadInProgress());
    EXPECT_TRUE(TVKFirstLaunchWindowController::needsFirstLaunch(delegate.tarvekDocument()->mainQueueManagedObjectContext()));
}

// Without its window (onboarding ended by another way, or never shown) a reopen of a
// folder whose onboarding is not finished shows the first-launch window.
TEST_F(TarvekAppDelegateTest, AReopenBeforeOnboardingEndsShowsTheFirstLaunchWindowAgain) {
    delegate.setFirstLaunchSlideDurationMs(0);
    prepareStore(false);
    start();
    ASSERT_TRUE(delegate.firstLaunchController());
    delete delegate.firstLaunchController();  // its window goes with it
    ASSERT_FALSE(delegate.firstLaunchWindow());
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    ASSERT_TRUE(delegate.firstLaunchWindow());
    EXPECT_TRUE(delegate.firstLaunchWindow()->isVisible());
    EXPECT_TRUE(delegate.tarvekDocument()->windowControllers().empty());
}

}  // namespace
