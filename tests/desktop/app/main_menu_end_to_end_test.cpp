// Every menu of the main menu walked as a person walks it, in the running application
// on a data folder with products: each menu of the account window's menu bar opened
// (its items asked again, as opening a menu does), each enabled item triggered, and
// what it must do checked against a table. An enabled item that the table does not
// know fails the test, and so does a disabled one without the rule that disables it.
#include "application_fixture.h"

#include "desktop/dialogs/export/export_controller.h"
#include "desktop/dialogs/preferences/preferences_controller.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/dialogs/accounts/vendor_ids_dialog.h"

#include "common/document/message_log.h"
#include "common/download_import/steps_reports/report_store.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDirIterator>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <algorithm>
#include <map>

namespace {

using namespace app_test;

struct MainMenuEndToEndTest : ApplicationEndToEndTest {
    // The report store reads the backup switch and folder from the application's
    // defaults, where the preferences write them; turned on only for the backup.
    QTemporaryDir backups;
    void turnOnBackups() {
        appDefaults->setValue(ReportStore::kBackupReportsOnImportKey, true);
        appDefaults->setValue(ReportStore::kBackupReportsOnImportPathKey, backups.path());
    }
    // Started signed in, its one account window showing the products the window's
    // download button brought.
    void startWithProducts(std::unique_ptr<desktop::RunningApplication>& running, QMainWindow*& window) {
        signInBeforeStart();
        running = start();
        ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
        window = qobject_cast<QMainWindow*>(running->document()->windowControllers().front()->window());
        ASSERT_TRUE(window);
        ASSERT_SOON(window->isVisible());
        ASSERT_NO_FATAL_FAILURE(downloadEverything(*running, window));
        ASSERT_GT(productCount(*running->document()), 0);
    }
    ~MainMenuEndToEndTest() override {
        appDefaults->remove(ReportStore::kBackupReportsOnImportKey);
        appDefaults->remove(ReportStore::kBackupReportsOnImportPathKey);
        appDefaults->synchronize();
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
    }
};

template <class Widget>
Widget* visibleTopLevel(const std::function<bool(Widget*)>& matches = {}) {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* widget = qobject_cast<Widget*>(top); widget && widget->isVisible() && (!matches || matches(widget)))
            return widget;
    return nullptr;
}

int filesUnder(const QString& folder) {
    int count = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++count;
    return count;
}

int entriesTitled(TarvekDocument& document, const QString& title) {
    int count = 0;
    for (const auto& entry : document.messageLog()->entries())
        if (entry->title() == title) ++count;
    return count;
}

// The items of a menu and of its submenus, in menu order, with the menu each is in.
void collect(QMenu* menu, QList<std::pair<QMenu*, QAction*>>& items) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        if (action->menu()) collect(action->menu(), items);
        else items.append({menu, action});
    }
}

TEST_F(MainMenuEndToEndTest, EveryEnabledMenuItemOpensItsWindowOrSheetOrHasItsEffect) {
    std::unique_ptr<desktop::RunningApplication> running;
    QMainWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(startWithProducts(running, window));
    TarvekDocument& document = *running->document();
    TarvekAppDelegate& delegate = running->delegate();

    QStringList statusTexts;
    auto* accountWindow = dynamic_cast<TVKAccountWindowController*>(document.windowControllers().front().get());
    ASSERT_TRUE(accountWindow && accountWindow->mainViewController());
    QObject::connect(accountWindow->mainViewController(), &KXMainViewController::statusTextChanged, window,
                     [&](const QString& text) { statusTexts << text; });
    QList<QUrl> opened;
    delegate.setUrlOpener([&](const QUrl& url) { opened << url; });
    int quits = 0;
    delegate.setQuitFunction([&] { ++quits; });

    // A command that runs an import: it starts (behind the sign-in check), and ends.
    const auto runs = [&] {
        ASSERT_SOON_WITHIN(delegate.downloadInProgress(), 20000);
        ASSERT_SOON_WITHIN(!delegate.downloadInProgress(), 60000);
    };
    // A command that shows a sheet on the main window: it is the current sheet.
    const auto sheetTitled = [&](const QString& title) {
        QDialog* sheet = nullptr;
        ASSERT_SOON((sheet = delegate.currentSheet()) && sheet->isVisible());
        EXPECT_EQ(sheet->windowTitle(), title);
    };
    int entriesBefore = 0;
    std::size_t windowsBefore = 0;
    int backedUpBefore = 0;

    struct Effect {
        std::function<void()> before;  // what the check compares against
        std::function<void()> check;
        std::function<void()> cleanUp;
    };
    const std::map<QString, Effect> effects = {
        {"showAboutPanel:",
         {{},
          [] { ASSERT_SOON(visibleTopLevel<QWidget>([](QWidget* w) { return w->objectName() == "AboutPanel"; })); },
          [] { visibleTopLevel<QWidget>([](QWidget* w) { return w->objectName() == "AboutPanel"; })->close(); }}},
        {"showPreferences:",
         {{},
          [&] {
              ASSERT_TRUE(delegate.preferencesWindowVisible());
              EXPECT_EQ(delegate.preferencesController()->selectedTab(), KXPreferencesController::GeneralTab);
          },
          [&] { delegate.hidePreferences(); }}},
        {"terminate:", {{}, [&] { EXPECT_EQ(quits, 1); }, {}}},
        {"createAccountWindow:",
         {[&] { windowsBefore = document.windowControllers().size(); },
          [&] { ASSERT_SOON(document.windowControllers().size() == windowsBefore + 1); },
          [&] { document.windowControllers().back()->close(); }}},
        {"importDataFromFiles:",
         {{},
          [&] {
              // The run asks for the files in an open panel; cancelled, it ends.
              QFileDialog* panel = nullptr;
              ASSERT_SOON_WITHIN((panel = visibleTopLevel<QFileDialog>()), 20000);
              panel->reject();
              ASSERT_SOON_WITHIN(!delegate.downloadInProgress(), 60000);
          },
          {}}},
        {"showExportDialog:",
         {{},
          [&] {
              sheetTitled(QStringLiteral("Export"));
              auto* dialog = document.findChild<KXExportController*>();
              ASSERT_TRUE(dialog && dialog->showing());
              EXPECT_EQ(dialog->window(), delegate.currentSheet());
              EXPECT_EQ(dialog->selectableProducts().size(), productCount(document));
          },
          [&] { document.findChild<KXExportController*>()->close(); }}},
        {"backupReports:",
         {[&] {
              turnOnBackups();
              backedUpBefore = filesUnder(backups.path());
          },
          [&] {
              ASSERT_EQ(backedUpBefore, 0);
              // Every stored report, under its account's name (the files the service refused are not stored).
              ASSERT_SOON(entriesTitled(document, "Back Up All Reports") == 1);
              EXPECT_GT(filesUnder(backups.path()), 0);
              EXPECT_EQ(filesUnder(backups.path()), filesUnder(dataFolder() + QStringLiteral("/Reports")));
          },
          {}}},
        {"downloadAll:",
         {[&] { entriesBefore = maker.requestsTo("reports/index"); },
          [&] {
              runs();
              EXPECT_GT(maker.requestsTo("reports/index"), entriesBefore);
          },
          {}}},
        {"downloadReports:",
         {[&] { entriesBefore = maker.requestsTo("reports/index"); },
          [&] {
              runs();
              EXPECT_GT(maker.requestsTo("reports/index"), entriesBefore);
          },
          {}}},
        {"downloadRankings:",
         {[&] { entriesBefore = entriesTitled(document, "Tarvek Rankings download"); },
          [&] {
              runs();
              ASSERT_SOON(entriesTitled(document, "Tarvek Rankings download") > entriesBefore);
          },
          {}}},
        {"downloadReviews:",
         {[&] { entriesBefore = entriesTitled(document, "Review download"); },
          [&] {
              runs();
              ASSERT_SOON(entriesTitled(document, "Review download") > entriesBefore);
          },
          {}}},
        {"reloadReports:",
         {[&] { entriesBefore = entriesTitled(document, "Reload Reports"); },
          [&] {
              // The status line names the work while it runs; the message log tells its end.
              runs();
              EXPECT_TRUE(statusTexts.contains(QStringLiteral("Updating caches..."))) << statusTexts.join('|').toStdString();
              ASSERT_SOON(entriesTitled(document, "Reload Reports") == entriesBefore + 1);
          },
          {}}},
        {"updateIconsAndCategories:",
         {[&] { entriesBefore = store.requestCount(QStringLiteral("/lookup")); },
          [&] {
              runs();
              EXPECT_GT(store.requestCount(QStringLiteral("/lookup")), entriesBefore);
          },
          {}}},
        {"showAddAccountDialog:",
         {{}, [&] { sheetTitled(QStringLiteral("Add Account")); }, [&] { delegate.currentSheet()->reject(); }}},
        {"manageAccounts:",
         {{},
          [&] {
              ASSERT_TRUE(delegate.preferencesWindowVisible());
              EXPECT_EQ(delegate.preferencesController()->selectedTab(), KXPreferencesController::AccountsTab);
          },
          [&] { delegate.hidePreferences(); }}},
        {"setVendorIds:",
         {{},
          [&] {
              sheetTitled(QStringLiteral("Vendor IDs"));
              auto* dialog = document.findChild<KXVendorIdsDialogController*>();
              ASSERT_TRUE(dialog && dialog->showing());
              EXPECT_EQ(dialog->accounts().size(), 1);
          },
          [&] { document.findChild<KXVendorIdsDialogController*>()->close(); }}},
        {"openSupportPage:",
         {{},
          [&] { ASSERT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://tarvek.app/support"))}); },
          [&] { opened.clear(); }}},
        {"openTwitterPage:",
         {{}, [&] { ASSERT_EQ(opened, QList<QUrl>{delegate.settings().twitterPage}); }, [&] { opened.clear(); }}},
        {"openFacebookPage:",
         {{}, [&] { ASSERT_EQ(opened, QList<QUrl>{delegate.settings().facebookPage}); }, [&] { opened.clear(); }}},
    };
    // Off on the Dashboard, each by its own rule.
    const std::map<QString, QString> disabledByRule = {
        {"setEndDateToToday:", "only while the main view can set its end date (a dated Details tab is shown)"},
    };

    QList<std::pair<QMenu*, QAction*>> items;
    for (QAction* top : window->menuBar()->actions())
        if (top->menu()) collect(top->menu(), items);
    ASSERT_FALSE(items.isEmpty());
    // The quit comes last: after it nothing else is asked of the application.
    std::stable_partition(items.begin(), items.end(), [](const auto& item) { return item.second->objectName() != "terminate:"; });

    QStringList triggered;
    for (const auto& [menu, action] : items) {
        const QString name = action->objectName();
        SCOPED_TRACE(name.toStdString() + " (" + action->text().toStdString() + ")");
        // Opened as a click opens it: the menu asks again which items are on.
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        ASSERT_SOON(menu->isVisible());
        const bool enabled = action->isEnabled();
        menu->hide();
        if (!enabled) {
            EXPECT_TRUE(disabledByRule.count(name)) << "disabled without a rule";
            continue;
        }
        const auto effect = effects.find(name);
        ASSERT_NE(effect, effects.end()) << "an enabled item whose effect nothing checks";
        if (effect->second.before) effect->second.before();
        action->trigger();
        ASSERT_NO_FATAL_FAILURE(effect->second.check());
        if (effect->second.cleanUp) effect->second.cleanUp();
        ASSERT_SOON(!delegate.currentSheet());
        triggered << name;
    }
    // Every item the table knows was there and on.
    for (const auto& [name, effect] : effects) EXPECT_TRUE(triggered.contains(name)) << name.toStdString();
}

// The preferences' "Back Up Now", opened from the menu as a person opens it: with
// backups off it says so and writes nothing; turned on with the window's own switch,
// it copies every stored report and says so in the message log.
TEST_F(MainMenuEndToEndTest, BackUpNowInThePreferencesCopiesEveryStoredReportOrSaysWhyNot) {
    std::unique_ptr<desktop::RunningApplication> running;
    QMainWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(startWithProducts(running, window));
    TarvekDocument& document = *running->document();
    TarvekAppDelegate& delegate = running->delegate();
    QStringList alerts;
    delegate.setErrorPresenter([&](const platform::Error& error, QWidget*) { alerts << error.localizedDescription(); });

    QList<std::pair<QMenu*, QAction*>> items;
    for (QAction* top : window->menuBar()->actions())
        if (top->menu()) collect(top->menu(), items);
    QAction* preferences = nullptr;
    for (const auto& [menu, action] : items)
        if (action->objectName() == "showPreferences:") preferences = action;
    ASSERT_TRUE(preferences && preferences->isEnabled());
    preferences->trigger();
    ASSERT_TRUE(delegate.preferencesWindowVisible());
    QWidget* panel = delegate.preferencesController()->panel();
    auto* backUpNow = findByAccessibleName<QPushButton>(panel, QStringLiteral("Back Up Now"));
    auto* backupSwitch = findByAccessibleName<QAbstractButton>(panel, QStringLiteral("Back Up Reports"));
    ASSERT_TRUE(backUpNow && backupSwitch);
    ASSERT_TRUE(backUpNow->isEnabled());
    ASSERT_FALSE(backupSwitch->isChecked());

    appDefaults->setValue(ReportStore::kBackupReportsOnImportPathKey, backups.path());
    QTest::mouseClick(backUpNow, Qt::LeftButton);
    ASSERT_SOON(alerts.size() == 1);
    EXPECT_EQ(alerts.front(), "The reports were not backed up.");
    EXPECT_EQ(filesUnder(backups.path()), 0);
    EXPECT_EQ(entriesTitled(document, "Back Up All Reports"), 0);

    QTest::mouseClick(backupSwitch, Qt::LeftButton);
    ASSERT_TRUE(backupSwitch->isChecked());
    QTest::mouseClick(backUpNow, Qt::LeftButton);
    ASSERT_SOON(entriesTitled(document, "Back Up All Reports") == 1);
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_GT(filesUnder(backups.path()), 0);
    EXPECT_EQ(filesUnder(backups.path()), filesUnder(dataFolder() + QStringLiteral("/Reports")));
    delegate.hidePreferences();
}

// The message log only informs: while it is open on the window, the window's
// shortcuts still reach their commands.
TEST_F(MainMenuEndToEndTest, TheWindowsShortcutsWorkWhileTheMessageLogIsOpen) {
    signInBeforeStart();
    std::unique_ptr<desktop::RunningApplication> running = start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    QWidget* window = running->document()->windowControllers().front()->window();
    ASSERT_SOON(window->isVisible());
    TarvekAppDelegate& delegate = running->delegate();
    int quits = 0;
    delegate.setQuitFunction([&] { ++quits; });

    QTest::mouseClick(findByAccessibleName<QAbstractButton>(window, QStringLiteral("Message Log")), Qt::LeftButton);
    QDialog* log = nullptr;
    ASSERT_SOON((log = delegate.currentSheet()) && log->isVisible());
    ASSERT_EQ(log->accessibleName(), QStringLiteral("Message Log"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(log));
    // Typed where the keyboard is, as a person types them.
    const auto type = [&](Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : log, key, Qt::ControlModifier);
    };

    const int listsBefore = maker.requestsTo("reports/index");
    type(Qt::Key_D);
    ASSERT_SOON_WITHIN(delegate.downloadInProgress(), 20000);
    ASSERT_SOON_WITHIN(!delegate.downloadInProgress(), 60000);
    EXPECT_GT(maker.requestsTo("reports/index"), listsBefore);

    ASSERT_EQ(delegate.currentSheet(), log);
    ASSERT_TRUE(log->isVisible());
    type(Qt::Key_Q);
    ASSERT_SOON(quits == 1);
}

}  // namespace
