// The application started in-process as the process entry starts it (delegate,
// document built off the main thread, account windows), with the maker's service at
// its loopback fake. On a fresh data folder a person walks the first-launch window
// (signing up, or logging in to an account that already has store accounts), links a
// store account, waits for the first download and gets started; on a signed-in one
// a person presses the download button; the products arrive in the store and the
// status line names the download. Through the preferences the person adds, renames
// and removes a store account and changes the display currency. The ranking server
// and the public store are loopback fakes too: the Details module shows what they
// gave, and the Finances module reconciles the downloaded payments.
#include "desktop/app/app_startup.h"
#include "desktop/app/tarvek_app_delegate.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/dialogs/first_launch/first_launch_window_controller.h"
#include "desktop/dialogs/preferences/preferences_accounts_tab.h"
#include "desktop/dialogs/preferences/preferences_controller.h"
#include "desktop/modules/common/account_header.h"
#include "desktop/modules/dashboard/dashboard_module.h"
#include "desktop/modules/dashboard/dashboard_widget.h"
#include "desktop/modules/dashboard/product_dashboard_data.h"
#include "desktop/modules/details/details_module.h"
#include "common/model/product_group.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/modules/details/reviews_tab.h"
#include "desktop/modules/finances/add_share_popover.h"
#include "desktop/modules/finances/finances_module.h"
#include "desktop/modules/finances/partners_screen.h"
#include "desktop/modules/finances/reconcile_screen.h"
#include "desktop/kit/folder_view.h"
#include "desktop/shell/module_sidebar.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/shell/message_log_sheet.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/alerts.h"
#include "desktop/kit/activity_button.h"
#include "desktop/kit/silk_buttons.h"

#include "bench/disk_import.h"
#include "common/catalogue/store_front.h"
#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "shelf/common/download_import/steps_service/service_sign_in.h"
#include "common/model/entity_access.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_currency.h"
#include "common/model/tvk_daily_summary.h"
#include "common/model/tvk_log_entry.h"
#include "common/model/tvk_partner.h"
#include "common/model/tvk_partner_share.h"
#include "common/model/tvk_payment.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_review.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/remote/remote_services.h"
#include "common/services/tarvek/tarvek_service.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/network_reachability.h"

#include "application_fixture.h"
#include "support/loopback_http_server.h"
#include "support/fake_maker_service.h"
#include "support/store_fakes.h"
#include "support/wait_for.h"

#include <atomic>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QDialog>
#include <QDirIterator>
#include <QFileDialog>
#include <QTableWidget>
#include <QTextBrowser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace app_test;

// What a run leaves in the store: the reports by file name, the summaries, and each
// product's units and revenue.
QStringList storeSummary(const ManagedObjectContextPtr& root) {
    QStringList lines;
    root->performAndWait([&] {
        for (const auto& report : tvk_findInContext<TVKReport>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKReport>>()))
            lines << QStringLiteral("report %1").arg(report->fileName());
        std::map<QString, std::pair<qint64, QString>> sums;
        std::map<QString, platform::Decimal> revenue;
        const auto summaries =
            tvk_findInContext<TVKDailySummary>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKDailySummary>>());
        lines << QStringLiteral("summaries %1").arg(summaries.size());
        for (const auto& summary : summaries) {
            const QString product = summary->product() ? summary->product()->appleIdentifier() : QString();
            sums[product].first += summary->totalUnits().value_or(0);
            revenue[product] = revenue[product] + summary->totalRevenueInUSD().value_or(platform::Decimal());
        }
        for (const auto& [product, sum] : sums)
            lines
                << QStringLiteral("product %1 units %2 revenue %3").arg(product).arg(sum.first).arg(revenue[product].toString());
    });
    lines.sort();
    return lines;
}


// Types into the visible field of that name as a person does.
void typeInto(QWidget* window, const QString& field, const QString& text) {
    QLineEdit* edit = nullptr;
    ASSERT_SOON((edit = findByAccessibleName<QLineEdit>(window, field)));
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, text);
}

void pressNext(QWidget* window, const QString& title) {
    QAbstractButton* next = nullptr;
    // Found as a reader finds it: a button named by the title it shows.
    ASSERT_SOON_WITHIN((next = findByAccessibility<QAbstractButton>(window, QAccessible::Button, title)) && next->isEnabled(),
                       60000);
    QTest::mouseClick(next, Qt::LeftButton);
}

// After "Get Started": one account window on the linked account, its products stored
// and the status line naming the first download.
void expectAccountWindowWithProducts(desktop::RunningApplication& running, const QString& accountName) {
    TarvekDocument* document = running.document();
    ASSERT_SOON_WITHIN(document->windowControllers().size() == 1, 20000);
    QWidget* window = document->windowControllers().front()->window();
    ASSERT_SOON(window->isVisible());
    EXPECT_TRUE(window->windowTitle().contains(accountName)) << window->windowTitle().toStdString();
    EXPECT_FALSE(running.delegate().showingFirstLaunch());
    EXPECT_FALSE(running.delegate().firstLaunchWindow());
    EXPECT_GT(productCount(*document), 0);
    auto* status = findByAccessibleName<QLabel>(window, QStringLiteral("Status"));
    ASSERT_TRUE(status);
    ASSERT_SOON_WITHIN(status->text().startsWith(QStringLiteral("Latest: ")), 5000);
    // The dashboard the window opens on shows the downloaded products.
    auto* controller = dynamic_cast<TVKAccountWindowController*>(document->windowControllers().front().get());
    ASSERT_TRUE(controller && controller->mainViewController());
    auto* dashboard = dynamic_cast<TVKAccountDashboardController*>(
        controller->mainViewController()->viewControllerForModuleType(ModuleType::Dashboard));
    ASSERT_TRUE(dashboard);
    ASSERT_SOON_WITHIN(dashboard->widgetControllers().size() == productCount(*document), 20000);
    const ManagedObjectContextPtr root = document->managedObjectContext();
    root->performAndWait([&] {
        const auto owner = TVKTarvekAccount::sharedAccountForContext(root);
        ASSERT_TRUE(owner && owner->loggedIn());
        EXPECT_TRUE(owner->firstLaunchFinished());
    });
    // The rankings and reviews asked for at the end run to their end.
    ASSERT_SOON_WITHIN(!running.delegate().downloadInProgress(), 60000);
}

KXMainViewController* mainViewOf(TarvekDocument& document) {
    auto* controller = dynamic_cast<TVKAccountWindowController*>(document.windowControllers().front().get());
    return controller ? controller->mainViewController() : nullptr;
}


// Clicks the module of that title in the window's sidebar and waits for its view.
void showModule(KXMainViewController* main, const QString& title, ModuleType type) {
    auto* item = findByAccessibleName<TVKModuleView>(main, title);
    ASSERT_TRUE(item) << title.toStdString();
    QTest::mouseClick(item, Qt::LeftButton);
    Module* module = main->viewControllerForModuleType(type);
    ASSERT_TRUE(module);
    ASSERT_SOON(main->currentModuleView() == module->view());
}

// Clicks a folder tab where it shows (the folder's body hides most of it).
void clickFolderTab(TVKFolderView* folder, int index) {
    ASSERT_TRUE(folder);
    folder->repaint();  // hits are tested against the shapes last drawn
    const QRect rect = folder->rectForTabIndex(index).toAlignedRect();
    std::optional<QPoint> shown;
    for (int y = rect.top(); y <= rect.bottom() && !shown; y += 2)
        for (int x = rect.center().x() - 10; x <= rect.center().x() + 10 && !shown; x += 2)
            if (folder->tabIndexAtPoint(QPoint(x, y)) == index) shown = QPoint(x, y);
    ASSERT_TRUE(shown) << "tab " << index << " shows nowhere";
    QTest::mouseClick(folder, Qt::LeftButton, {}, *shown);
    ASSERT_EQ(folder->selectedIndex(), index);
}

// Clicks the row's first cell in a list or table.
void clickRow(QAbstractItemView* view, int row) {
    ASSERT_TRUE(view && view->model() && row < view->model()->rowCount());
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
}

// The table's texts, a line per row (for failure messages).
std::string tableText(QTableWidget* table) {
    QStringList lines;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        lines << cells.join(u'|');
    }
    return lines.join(u'\n').toStdString();
}

// The row of a table whose cell in the column contains the text; -1 for none.
int rowContaining(QTableWidget* table, int column, const QString& text) {
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, column) && table->item(row, column)->text().contains(text)) return row;
    return -1;
}

TEST_F(ApplicationEndToEndTest, ANewUserSignsUpLinksAStoreAccountAndGetsStartedWithTheFirstDownload) {
    const auto running = start();
    running->delegate().setFirstLaunchSlideDurationMs(0);
    ASSERT_SOON_WITHIN(running->delegate().firstLaunchWindow() && running->delegate().firstLaunchWindow()->isVisible(), 20000);
    QMainWindow* onboarding = running->delegate().firstLaunchWindow();
    EXPECT_TRUE(running->document()->windowControllers().empty());

    typeInto(onboarding, QStringLiteral("Email"), QStringLiteral("first@example.com"));
    typeInto(onboarding, QStringLiteral("Password"), QStringLiteral("a long password"));
    typeInto(onboarding, QStringLiteral("Confirm Password"), QStringLiteral("a long password"));
    pressNext(onboarding, QStringLiteral("Sign Up"));

    // No store account anywhere yet: the new-account page.
    typeInto(onboarding, QStringLiteral("Account Name"), QStringLiteral("My Shop"));
    typeInto(onboarding, QStringLiteral("Apple ID"), QStringLiteral("shop@example.com"));
    typeInto(onboarding, QStringLiteral("Apple ID Password"), QStringLiteral("portal pw"));
    pressNext(onboarding, QStringLiteral("Next"));

    pressNext(onboarding, QStringLiteral("Get Started"));
    const QJsonArray linked = maker.connectAccountsOf(QStringLiteral("first@example.com"));
    ASSERT_EQ(linked.size(), 1);
    EXPECT_EQ(linked.first().toObject().value("username").toString(), QStringLiteral("shop@example.com"));
    EXPECT_GT(maker.requestsTo(QStringLiteral("reports/index")), 0);
    expectAccountWindowWithProducts(*running, QStringLiteral("My Shop"));
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

TEST_F(ApplicationEndToEndTest, AUserLogsInToAnAccountWithTwoStoreAccountsAndGetsStarted) {
    maker.addUser(
        QStringLiteral("two@example.com"), QStringLiteral("two passwords"),
        QJsonArray{Maker::connectAccount(41, QStringLiteral("First"), Maker::kAccountUuid, QStringLiteral("a@x")),
                   Maker::connectAccount(42, QStringLiteral("Second"), QStringLiteral("0A1B2C3D-0000-4000-8000-0000000000B2"),
                                         QStringLiteral("b@x"))});
    const auto running = start();
    running->delegate().setFirstLaunchSlideDurationMs(0);
    ASSERT_SOON_WITHIN(running->delegate().firstLaunchWindow() && running->delegate().firstLaunchWindow()->isVisible(), 20000);
    TVKFirstLaunchWindowController* controller = running->delegate().firstLaunchController();
    ASSERT_TRUE(controller);
    QMainWindow* onboarding = running->delegate().firstLaunchWindow();

    // The "Log in >" link under the sign-up form.
    QTextBrowser* link = findByAccessibleName<QTextBrowser>(onboarding, QStringLiteral("Log In Link"));
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->toPlainText().endsWith(QStringLiteral("Log in >")));
    emit link->anchorClicked(TVKFirstLaunchWindowController::sitePage(QStringLiteral("/")));
    ASSERT_SOON((controller->stage()) == (int(first_launch::kLogInStage)));
    typeInto(onboarding, QStringLiteral("Email"), QStringLiteral("two@example.com"));
    typeInto(onboarding, QStringLiteral("Password"), QStringLiteral("two passwords"));
    pressNext(onboarding, QStringLiteral("Log In"));

    // Both store accounts come from the service; the first download runs.
    pressNext(onboarding, QStringLiteral("Get Started"));
    TarvekDocument* document = running->document();
    const ManagedObjectContextPtr root = document->managedObjectContext();
    QStringList names;
    root->performAndWait([&] {
        for (const auto& account : TVKTarvekAccount::sharedAccountForContext(root)->connectAccounts()) names << account->name();
    });
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    expectAccountWindowWithProducts(*running, QStringLiteral("First"));
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

TEST_F(ApplicationEndToEndTest, TheDownloadButtonBringsTheProductsAndTheStatusLineNamesTheDownload) {
    signInBeforeStart();
    const auto running = start();

    // The document is built off the main thread, then one account window opens.
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    TarvekDocument& document = *running->document();
    AccountWindow* accountWindow = document.windowControllers().front().get();
    QWidget* window = accountWindow->window();
    ASSERT_SOON(window->isVisible());
    EXPECT_FALSE(running->delegate().firstLaunchWindow() && running->delegate().firstLaunchWindow()->isVisible());
    EXPECT_EQ(productCount(document), 0);

    auto* button = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Download All"));
    ASSERT_TRUE(button) << "no control named Download All";
    ASSERT_SOON(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);

    // The run starts behind the sign-in check and ends with the products stored.
    ASSERT_SOON_WITHIN(running->delegate().downloadInProgress(), 20000);
    ASSERT_SOON_WITHIN(!running->delegate().downloadInProgress(), 60000);
    EXPECT_GT(productCount(document), 0);
    EXPECT_GT(maker.requestsTo(QStringLiteral("reports/index")), 0);

    auto* status = findByAccessibleName<QLabel>(window, QStringLiteral("Status"));
    ASSERT_TRUE(status) << "no status line named Status";
    ASSERT_SOON_WITHIN(status->text().startsWith(QStringLiteral("Latest: ")), 5000);
    EXPECT_TRUE(button->isEnabled());

    // The activity pane names the reports' download; the message log lists the run, as
    // the current sheet of the application's queue.
    auto* activity = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Activity"));
    ASSERT_TRUE(activity);
    QTest::mouseClick(activity, Qt::LeftButton);
    ASSERT_SOON(findByAccessibleName<QLabel>(window, QStringLiteral("Reports Last Download")));
    EXPECT_NE(findByAccessibleName<QLabel>(window, QStringLiteral("Reports Last Download"))->text(), QStringLiteral("Never"));
    ASSERT_SOON(activity->isChecked());
    QTest::mouseClick(findByAccessibleName<QAbstractButton>(window, QStringLiteral("Message Log")), Qt::LeftButton);
    QDialog* sheet = running->delegate().currentSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->accessibleName(), QStringLiteral("Message Log"));
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    ASSERT_TRUE(sheet->findChild<QTableWidget*>());
    EXPECT_GT(sheet->findChild<QTableWidget*>()->rowCount(), 0);
    sheet->reject();

    // The quit saves the open window for the next start.
    EXPECT_TRUE(running->delegate().applicationShouldTerminate());
    EXPECT_FALSE(defaults.value(QStringLiteral("TarvekOpenWindowPref")).isNull());
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

// Tests run as root, whom no mode stops: the modes themselves are checked. The
// folder and the store are private by their own modes; what the person writes
// elsewhere (an export, a backup) follows the person's file-creation mask.
TEST_F(ApplicationEndToEndTest, TheDataFolderIsTheUsersAloneNewOrMadeByAnEarlierVersion) {
    const mode_t mask = ::umask(022);
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0u;
    };
    {
        // A first start makes the folder and the store private from the start.
        const auto running = start();
        ASSERT_SOON_WITHIN(running->document(), 20000);
        EXPECT_EQ(modeOf(dataFolder()), 0700u);
        EXPECT_EQ(modeOf(QDir(dataFolder()).filePath(TVKDocument::kStoreFileName)), 0600u);
        EXPECT_EQ(::umask(022), 022u);  // the person's mask, while the application runs
        for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
    }

    // A folder an earlier version left open to everyone: it keeps working, and it
    // and its store are the user's alone; every report the download brings lies
    // behind it.
    ASSERT_TRUE(QDir(dataFolder()).removeRecursively());
    signInBeforeStart();
    const QDir data(dataFolder());
    ASSERT_EQ(::chmod(QFile::encodeName(dataFolder()).constData(), 0755), 0);
    for (const QString& name : data.entryList(QDir::Files | QDir::Hidden))
        ASSERT_EQ(::chmod(QFile::encodeName(data.filePath(name)).constData(), 0644), 0);
    const auto running = start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    QWidget* window = running->document()->windowControllers().front()->window();
    ASSERT_SOON(window->isVisible());
    ASSERT_NO_FATAL_FAILURE(downloadEverything(*running, window));
    EXPECT_GT(productCount(*running->document()), 0);
    EXPECT_EQ(modeOf(dataFolder()), 0700u);
    EXPECT_EQ(modeOf(data.filePath(TVKDocument::kStoreFileName)), 0600u);
    int reports = 0;
    for (QDirIterator it(data.filePath(QStringLiteral("Reports")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++reports;
    EXPECT_GT(reports, 0);
    EXPECT_TRUE(running->delegate().applicationShouldTerminate());
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
    ::umask(mask);
}

TEST_F(ApplicationEndToEndTest, CancellingFromTheActivityPaneLeavesOnlyWholeReports) {
    signInBeforeStart();
    // The reports come slowly, so the run is still in its reports when it is cancelled.
    maker.setReportDelayMs(400);
    const auto running = start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    TarvekDocument& document = *running->document();
    QWidget* window = document.windowControllers().front()->window();
    ASSERT_SOON(window->isVisible());

    auto* activity = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Activity"));
    ASSERT_TRUE(activity);
    QTest::mouseClick(activity, Qt::LeftButton);
    auto* download = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Download All"));
    ASSERT_TRUE(download);
    ASSERT_SOON(download->isEnabled());
    QTest::mouseClick(download, Qt::LeftButton);

    // The account row shows its progress with its cancel button; the person presses it.
    QAbstractButton* cancel = nullptr;
    ASSERT_SOON_WITHIN((cancel = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Cancel Reports"))) &&
                           cancel->isEnabled() && maker.downloadsOf(1) > 0,
                       20000);
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_SOON_WITHIN(!running->delegate().downloadInProgress(), 60000);

    // Whatever reached the store is whole: the same report files imported from disk in
    // one piece give the same summaries.
    const QStringList stored = storeSummary(document.managedObjectContext());
    QTemporaryDir reference;
    QStringList files;
    for (int n = 1; n <= Maker::kReports; ++n)
        if (stored.contains(QStringLiteral("report %1").arg(Maker::reportFileName(n)))) {
            QFile file(reference.filePath(Maker::reportFileName(n)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(Maker::reportText(n).toUtf8());
            files << file.fileName();
        }
    const QString referenceFolder = reference.filePath(QStringLiteral("Data.tarvek"));
    QDir().mkpath(referenceFolder);
    TVKDocument whole(referenceFolder);
    const ManagedObjectContextPtr root = whole.managedObjectContext();
    ASSERT_TRUE(root);
    platform::store::ObjectId accountId;
    root->performAndWait([&] {
        auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
        account->setName(QStringLiteral("Reference"));
        account->setUuid(Maker::kAccountUuid);
        platform::Error error;
        ASSERT_TRUE(tvk_save(root, &error));
        accountId = account->objectId();
    });
    if (!files.isEmpty()) {
        const disk_import::Result result = disk_import::importFiles(root, accountId, referenceFolder, files);
        EXPECT_EQ(result.imported, files.size());
    }
    EXPECT_EQ(stored, storeSummary(root));
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

// From the menus, as a person does it: the preferences' Accounts tab adds a second
// store account (its first download starts and closes the preferences), renames it,
// the General tab changes the display currency, and the account is removed again.
TEST_F(ApplicationEndToEndTest, APersonAddsRenamesAndRemovesAStoreAccountThroughThePreferences) {
    signInBeforeStart();
    maker.http().setRoute("POST", "/api/connect_accounts",
                          FakeHttpService::Answer(200, R"({"success":true,"connect_accounts":[],"request_ids":{}})"));
    maker.http().setRoute("POST", "/api/connect_accounts/update", FakeHttpService::Answer(200, R"({"success":true})"));
    maker.http().setRoute("POST", "/api/connect_accounts/delete", FakeHttpService::Answer(200, R"({"success":true})"));
    // The case's own defaults: the preferences write the display currency there and
    // the import's conversions read it there, with no help from the standard ones.
    // The service's euro rate, newer than any the store starts with.
    maker.setRates({QJsonObject{{"currency_code", "EUR"},
                                {"rate_to_usd", "1.25"},
                                {"date", QDateTime::currentDateTimeUtc().addDays(-1).toString(Qt::ISODate)}}});
    const auto running = start();
    ASSERT_TRUE(waitFor([&] { return running->document() && running->document()->windowControllers().size() == 1; }, 20000));
    TarvekDocument& document = *running->document();
    TarvekAppDelegate& delegate = running->delegate();
    // A download first, so that the dashboard has figures.
    QWidget* window = document.windowControllers().front()->window();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }, 5000));
    ASSERT_NO_FATAL_FAILURE(downloadEverything(*running, window));
    auto* dashboard =
        dynamic_cast<TVKAccountDashboardController*>(mainViewOf(document)->viewControllerForModuleType(ModuleType::Dashboard));
    ASSERT_TRUE(dashboard);
    // Each product's revenue as the converter turns the stored US dollars of each day
    // into the currency at that day's rate.
    const auto revenueIn = [&](const QString& code) {
        std::map<QString, platform::Decimal> byProduct;
        const ManagedObjectContextPtr root = document.managedObjectContext();
        root->performAndWait([&] {
            const auto converter = tvk_currencyConverterForContext(root);
            const auto usd = converter->currencyForCode(QStringLiteral("USD"));
            const auto currency = converter->currencyForCode(code);
            for (const auto& summary : tvk_findInContext<TVKDailySummary>(
                                           root, QStringLiteral("product.connectAccount.name == %@"), {QStringLiteral("Main")})
                                           .value_or(QList<std::shared_ptr<TVKDailySummary>>())) {
                const auto converted = converter->convert(summary->totalRevenueInUSD(), usd, currency, summary->endDate());
                platform::Decimal& sum = byProduct[summary->product()->name()];
                sum = converted ? sum + *converted : platform::Decimal::fromString("NaN");
            }
        });
        return byProduct;
    };
    // What the dashboard shows against that, to the cent: the header's total and each
    // widget's total revenue. Empty when all agree.
    const auto dashboardDisagrees = [&](const QString& code) {
        const auto expected = revenueIn(code);
        platform::Decimal total;
        for (const auto& [name, revenue] : expected) total = total + revenue;
        QStringList problems;
        const auto shown = dashboard->headerController()->totalRevenue();
        if (!shown || shown->roundedToScale(2) != total.roundedToScale(2))
            problems << QStringLiteral("header %1, expected %2")
                            .arg(shown ? shown->toString() : QStringLiteral("none"), total.toString());
        QString symbol;
        const ManagedObjectContextPtr root = document.managedObjectContext();
        root->performAndWait([&] { symbol = tvk_currencyConverterForContext(root)->currencyForCode(code)->symbol(); });
        for (auto* widget : dashboard->widgetControllers()) {
            const QString name = widget->product() ? widget->product()->name() : QString();
            QString value;
            for (const QVariantMap& row : widget->widgetData())
                if (row.value(tvk_widget_keys::kTitle) == QStringLiteral("Total Revenue"))
                    value = row.value(tvk_widget_keys::kValue).toString();
            const QString wanted =
                expected.count(name) ? TVKCurrency::stringWithSymbol(symbol, expected.at(name), true) : QString();
            if (value != wanted) problems << QStringLiteral("%1 shows %2, expected %3").arg(name, value, wanted);
        }
        return problems.join(QStringLiteral("; "));
    };
    ASSERT_EQ(dashboard->widgetControllers().size(), kProducts);
    ASSERT_SOON(dashboardDisagrees(QStringLiteral("USD")).isEmpty()) << dashboardDisagrees("USD").toStdString();
    const auto dollars = dashboard->headerController()->totalRevenue();
    ASSERT_TRUE(dollars && !dollars->isZero());
    const auto accountNames = [&] {
        QStringList names;
        const ManagedObjectContextPtr root = document.managedObjectContext();
        root->performAndWait([&] {
            for (const auto& a :
                 tvk_findInContext<TVKConnectAccount>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKConnectAccount>>()))
                names << a->name();
        });
        names.sort();
        return names;
    };
    // The sheet on the preferences window: its fields, not the tab's own.
    const auto sheet = [](QWidget* panel) -> QWidget* {
        for (QDialog* dialog : panel->findChildren<QDialog*>())
            if (dialog->isVisible()) return dialog;
        return nullptr;
    };
    const auto click = [](QWidget* root, const QString& name) {
        ASSERT_TRUE(root) << name.toStdString();
        auto* button = findByAccessibleName<QAbstractButton>(root, name);
        ASSERT_TRUE(button) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    };
    const auto type = [&](QWidget* panel, const QString& field, const QString& text) {
        ASSERT_TRUE(sheet(panel));
        auto* edit = findByAccessibleName<QLineEdit>(sheet(panel), field);
        ASSERT_TRUE(edit) << field.toStdString();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };

    delegate.performMenuCommand(QStringLiteral("manageAccounts:"));
    ASSERT_TRUE(waitFor([&] { return delegate.preferencesWindowVisible(); }, 5000));
    QWidget* panel = delegate.preferencesController()->panel();
    ASSERT_NO_FATAL_FAILURE(click(panel, QStringLiteral("Add Account")));
    ASSERT_TRUE(
        waitFor([&] { return sheet(panel) && findByAccessibleName<QLineEdit>(sheet(panel), QStringLiteral("Apple ID")); }, 5000));
    type(panel, QStringLiteral("Account Name"), QStringLiteral("Second"));
    type(panel, QStringLiteral("Apple ID"), QStringLiteral("second@store"));
    type(panel, QStringLiteral("Password"), QStringLiteral("portal secret"));
    auto* done = findByAccessibleName<QAbstractButton>(sheet(panel), QStringLiteral("Done"));
    ASSERT_TRUE(done && done->isEnabled());
    QTest::mouseClick(done, Qt::LeftButton);
    ASSERT_TRUE(waitFor(
        [&] {
            return accountNames() == (QStringList{"Main", "Second"});
        },
        20000))
        << accountNames().join(',').toStdString();
    // The new account's first download closes the preferences; they open again after it.
    ASSERT_TRUE(waitFor([&] { return delegate.downloadInProgress(); }, 20000));
    EXPECT_FALSE(delegate.preferencesWindowVisible());
    ASSERT_TRUE(waitFor([&] { return !delegate.downloadInProgress(); }, 60000));
    delegate.performMenuCommand(QStringLiteral("manageAccounts:"));
    ASSERT_TRUE(waitFor([&] { return delegate.preferencesWindowVisible(); }, 5000));
    PreferencesAccountsTab* tab = delegate.preferencesController()->accountsTab();
    ASSERT_TRUE(waitFor([&] { return tab->accounts().size() == 2; }, 5000));
    tab->selectAccount(tab->accounts().last());
    ASSERT_NO_FATAL_FAILURE(click(panel, QStringLiteral("Rename Account")));
    ASSERT_TRUE(waitFor(
        [&] { return sheet(panel) && findByAccessibleName<QAbstractButton>(sheet(panel), QStringLiteral("Rename")); }, 5000));
    type(panel, QStringLiteral("Account Name"), QStringLiteral("Renamed"));
    ASSERT_NO_FATAL_FAILURE(click(sheet(panel), QStringLiteral("Rename")));
    ASSERT_TRUE(waitFor([&] { return accountNames() == (QStringList{"Main", "Renamed"}); }, 20000));

    ASSERT_NO_FATAL_FAILURE(click(panel, QStringLiteral("General")));
    auto* currency = findByAccessibleName<QComboBox>(panel, QStringLiteral("Display Currency"));
    ASSERT_TRUE(currency);
    emit currency->activated(currency->findText(QStringLiteral("Euro")));
    EXPECT_EQ(appDefaults->stringForKey(QStringLiteral("SelectedCurrency")), QStringLiteral("EUR"));
    ASSERT_TRUE(waitFor([&] { return !delegate.downloadInProgress(); }, 60000));
    EXPECT_TRUE(delegate.preferencesWindowVisible());
    // The figures come again in euros, at the service's rate.
    ASSERT_SOON_WITHIN(dashboardDisagrees(QStringLiteral("EUR")).isEmpty(), 30000) << dashboardDisagrees("EUR").toStdString();
    EXPECT_EQ(dashboard->headerController()->totalRevenue()->roundedToScale(2).toString(),
              (*dollars / platform::Decimal::fromString("1.25")).roundedToScale(2).toString());

    ASSERT_NO_FATAL_FAILURE(click(panel, QStringLiteral("Accounts")));
    for (const auto& account : tab->accounts())
        if (account->name() == QStringLiteral("Renamed")) tab->selectAccount(account);
    ASSERT_NO_FATAL_FAILURE(click(panel, QStringLiteral("Remove Account")));
    // The question comes through the application's alerts, on the preferences window.
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitFor([&] { return (alert = Alerts::shownOn(panel)) != nullptr; }, 5000));
    EXPECT_TRUE(tab->removeAsked());
    for (QAbstractButton* b : alert->buttons())
        if (b->text() == QStringLiteral("Remove")) b->click();
    ASSERT_TRUE(waitFor([&] { return accountNames() == QStringList{"Main"}; }, 20000));
    panel->close();
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

// After the download from the maker's service, the ranking server and the public
// store, the Details module lists the downloaded products; a product's Reviews tab
// shows the reviews downloaded for it, and the maker's service translates one.
TEST_F(ApplicationEndToEndTest, TheDetailsModuleShowsTheDownloadedProductsAndReviewsAndTranslatesOne) {
    signInBeforeStart();
    maker.http().setHandler("POST", "/api/translate", [](const FakeHttpService::Request& request) {
        const QString language = request.param(QStringLiteral("language_code")).value_or(QString());
        return FakeHttpService::Answer(
            200, QJsonDocument(QJsonObject{{"success", true},
                                           {"translated_text", QStringLiteral("Titel (%1)<br/>Text (%1)").arg(language)}})
                     .toJson(QJsonDocument::Compact));
    });
    const auto running = start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    TarvekDocument& document = *running->document();
    QWidget* window = document.windowControllers().front()->window();
    ASSERT_SOON(window->isVisible());
    ASSERT_NO_FATAL_FAILURE(downloadEverything(*running, window));

    // What the store holds: the products' names, and the review titles of Product 1.
    const ManagedObjectContextPtr root = document.managedObjectContext();
    QStringList storedNames, storedTitles;
    root->performAndWait([&] {
        const auto products = tvk_findInContext<TVKProduct>(root, QString(), {});
        const auto productReviews =
            tvk_findInContext<TVKReview>(root, QStringLiteral("product.appleIdentifier == %@"), {productId(1)});
        ASSERT_TRUE(products && productReviews);
        for (const auto& product : *products) storedNames << product->name();
        for (const auto& review : *productReviews) storedTitles << review->title();
    });
    storedNames.sort();
    storedTitles.sort();
    ASSERT_EQ(storedNames, (QStringList{"Product 0", "Product 1", "Product 2"}));
    // Four reviews in each of the three stores.
    ASSERT_EQ(storedTitles.size(), 12);

    KXMainViewController* main = mainViewOf(document);
    ASSERT_TRUE(main);
    ASSERT_NO_FATAL_FAILURE(showModule(main, QStringLiteral("Details"), ModuleType::Details));
    auto* details = dynamic_cast<TVKDetailsModule*>(main->viewControllerForModuleType(ModuleType::Details));
    ASSERT_TRUE(details);
    TVKProductListController* list = details->currentList();
    ASSERT_TRUE(list);
    // "All Products", then the products by name.
    const auto listed = [&] {
        QStringList names;
        for (const auto& row : list->rows())
            if (const auto product = std::dynamic_pointer_cast<TVKProduct>(row.object)) names << product->name();
        return names;
    };
    ASSERT_SOON(listed() == storedNames) << listed().join(',').toStdString();
    ASSERT_EQ(list->rows().first().type, TVKProductListController::Row::AllProducts);

    const int productRow = int(listed().indexOf(QStringLiteral("Product 1"))) + 1;
    ASSERT_NO_FATAL_FAILURE(clickRow(list->listView(), productRow));
    ASSERT_SOON(details->nameLabel()->text() == QStringLiteral("Product 1"));
    ASSERT_NO_FATAL_FAILURE(clickFolderTab(details->view()->findChild<TVKFolderView*>(), TVKDetailsModule::kReviewsTab));
    TVKReviewsTab* reviews = details->reviewsTab();
    ASSERT_TRUE(reviews);
    EXPECT_EQ(details->currentProductModule(), static_cast<ProductModuleTab*>(reviews));
    const auto shownTitles = [&] {
        QStringList titles;
        for (const auto& review : reviews->reviews()) titles << review->title();
        titles.sort();
        return titles;
    };
    ASSERT_SOON(shownTitles() == storedTitles) << shownTitles().join(',').toStdString();
    EXPECT_EQ(reviews->table()->rowCount(), storedTitles.size());

    // The first review, translated into the user's first language.
    document.services().alerts->answerNextWith(0);
    const QList<Alert>& errors = document.services().alerts->recorded();
    reviews->setPreferredLanguages({QStringLiteral("pt-BR"), QStringLiteral("en")});
    ASSERT_NO_FATAL_FAILURE(clickRow(reviews->table(), 0));
    const auto review = reviews->selectedReview();
    ASSERT_TRUE(review);
    const QString original = review->text();
    QPushButton* translate = nullptr;
    for (QPushButton* button : reviews->view()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Translate") && button->isVisible()) translate = button;
    ASSERT_TRUE(translate);
    // The selected review's pane shows, with room for its buttons.
    ASSERT_SOON(translate->height() > 0) << "the review pane has no height";
    QTest::mouseClick(translate, Qt::LeftButton);
    ASSERT_SOON_WITHIN(!reviews->translationInProgress() && reviews->shownText() == QStringLiteral("Text (pt)"), 20000)
        << reviews->shownText().toStdString() << " in progress " << reviews->translationInProgress() << " errors "
        << (errors.isEmpty() ? std::string() : errors.first().message.toStdString()) << " sent "
        << maker.http().requestCount(QStringLiteral("/api/translate"));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(reviews->shownTitle(), QStringLiteral("Titel (pt)"));
    EXPECT_EQ(translate->text(), QStringLiteral("Show Original"));
    // One request, with the review's own title and text.
    QList<FakeHttpService::Request> sent;
    for (const auto& request : maker.http().requests())
        if (request.path == QStringLiteral("/api/translate")) sent << request;
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().param(QStringLiteral("text")), TarvekService::joinedForTranslation(review->title(), original));
    EXPECT_EQ(sent.first().param(QStringLiteral("language_code")), QStringLiteral("pt"));
    // The translation is kept in the store.
    const auto reviewId = review->objectId();
    const auto keptTranslation = [&] {
        QString kept;
        root->performAndWait([&] {
            if (const auto stored = std::dynamic_pointer_cast<TVKReview>(tvk_existingObjectWithId(root, reviewId)))
                kept = stored->translatedText();
        });
        return kept;
    };
    ASSERT_SOON(keptTranslation() == QStringLiteral("Text (pt)"));
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

// The monthly financial report that payment 31's line names (id 77): of its 28.00
// USD, Product 0 earned 21.00 (30 units) and Product 1 7.00.
QString financialReportText() {
    const QStringList lines = {
        "Start Date\tEnd Date\tUPC\tISRC/ISBN\tVendor Identifier\tQuantity\tPartner Share\tExtended Partner Share\t"
        "Partner Share Currency\tSales or Return\tApple Identifier\tArtist/Show/Developer/Author\tTitle\t"
        "Label/Studio/Network/Developer/Publisher\tGrid\tProduct Type Identifier\tISAN/Other Identifier\t"
        "Country Of Sale\tPre-order Flag\tPromo Code\tCustomer Price\tCustomer Currency",
        "01/01/2012\t01/28/2012\t\t\tSKU0\t30\t0.70\t21.00\tUSD\tS\t400000000\tGenerated Co\tProduct "
        "0\t\t\t1\t\tUS\t\t\t0.99\tUSD",
        "01/01/2012\t01/28/2012\t\t\tSKU1\t10\t0.70\t7.00\tUSD\tS\t400000001\tGenerated Co\tProduct "
        "1\t\t\t1\t\tUS\t\t\t0.99\tUSD",
        "Total_Rows\t2",
    };
    return lines.join("\r\n") + "\r\n";
}

// A person opens a collection in Details and goes back from it; the open panel of
// Ctrl+O, closed with Escape, ends its run and Details stays on the product list, as
// it does at the next start.
TEST_F(ApplicationEndToEndTest, ClosingTheImportPanelLeavesDetailsWhereItWas) {
    std::unique_ptr<desktop::RunningApplication> running;
    QWidget* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(startDownloaded(*this, running, window));
    KXMainViewController* main = mainViewOf(*running->document());
    ASSERT_TRUE(main);
    ASSERT_NO_FATAL_FAILURE(showModule(main, QStringLiteral("Details"), ModuleType::Details));
    auto* details = dynamic_cast<TVKDetailsModule*>(main->viewControllerForModuleType(ModuleType::Details));
    ASSERT_TRUE(details && details->currentList() && details->collectionList());
    ASSERT_SOON(details->currentList()->selectedApps().size() == kProducts);
    details->collectionList()->createCollection(details->currentList()->selectedApps().mid(0, 1));
    ASSERT_SOON(details->collectionList()->rows().size() == 2);  // the collection and "Add new collection"
    ASSERT_NO_FATAL_FAILURE(clickRow(details->collectionList()->listView(), 0));
    ASSERT_SOON(!details->outerNavigation()->isAnimating() && details->currentList()->headerText() == "Untitled");
    QAbstractButton* back = details->outerNavigation()->backButton();
    ASSERT_TRUE(back);
    QTest::mouseClick(back, Qt::LeftButton);
    ASSERT_SOON(!details->outerNavigation()->isAnimating() && details->currentList()->headerText() == "Products");

    QAction* importFiles = nullptr;
    // The menu item, wherever the menu bar keeps it.
    for (QWidget* widget : QApplication::allWidgets())
        for (QAction* action : widget->actions())
            if (action->text().startsWith(QStringLiteral("Import Reports from Files")) && action->isEnabled())
                importFiles = action;
    ASSERT_TRUE(importFiles);
    importFiles->trigger();
    const auto shownPanel = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible()) return dialog;
        return static_cast<QFileDialog*>(nullptr);
    };
    QFileDialog* panel = nullptr;
    ASSERT_SOON_WITHIN((panel = shownPanel()), 20000);
    QTest::keyClick(panel, Qt::Key_Escape);
    ASSERT_SOON_WITHIN(!running->delegate().downloadInProgress(), 60000);
    QApplication::processEvents();
    EXPECT_EQ(details->currentList()->headerText(), "Products");
    EXPECT_EQ(details->productGroup() ? details->productGroup()->products().size() : 0, kProducts);

    running.reset();
    running = start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    main = mainViewOf(*running->document());
    ASSERT_TRUE(main);
    ASSERT_NO_FATAL_FAILURE(showModule(main, QStringLiteral("Details"), ModuleType::Details));
    details = dynamic_cast<TVKDetailsModule*>(main->viewControllerForModuleType(ModuleType::Details));
    ASSERT_TRUE(details && details->currentList());
    EXPECT_EQ(details->currentList()->headerText(), "Products");
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

// In the Finances module a person ticks a downloaded payment reconciled, adds a
// partner with a share in a downloaded product, and writes the partner's statement
// for January into a folder of their choosing.
TEST_F(ApplicationEndToEndTest, TheFinancesModuleReconcilesAPaymentAndWritesAPartnersStatement) {
    signInBeforeStart();
    maker.addReport(77, QStringLiteral("80012345_0112_US.txt"), QStringLiteral("Monthly Financial"), financialReportText());
    const auto running = start();
    ASSERT_SOON_WITHIN(running->document() && running->document()->windowControllers().size() == 1, 20000);
    TarvekDocument& document = *running->document();
    QWidget* window = document.windowControllers().front()->window();
    ASSERT_SOON(window->isVisible());
    ASSERT_NO_FATAL_FAILURE(downloadEverything(*running, window));
    const ManagedObjectContextPtr root = document.managedObjectContext();

    KXMainViewController* main = mainViewOf(document);
    ASSERT_TRUE(main);
    ASSERT_NO_FATAL_FAILURE(showModule(main, QStringLiteral("Finances"), ModuleType::Finances));
    auto* finances = dynamic_cast<TVKFinancesViewController*>(main->viewControllerForModuleType(ModuleType::Finances));
    ASSERT_TRUE(finances);
    EXPECT_EQ(finances->selectedTab(), int(TVKFinancesViewController::ReconcileTab));
    TVKReconcileViewController* reconcile = finances->reconcileController();
    QTemporaryDir statements;
    QStringList proposed, opened;
    document.services().alerts->answerNextWith(0);
    const QList<Alert>& errors = document.services().alerts->recorded();
    reconcile->setSavePanel([&](const QString& name, auto answer) {
        proposed << name;
        answer(statements.filePath(name));
    });
    reconcile->setFileOpener([&](const QString& path) { opened << path; });
    const auto confirmPopover = [&] {
        ASSERT_TRUE(reconcile->openPopover());
        auto* confirm = findByAccessibleName<QAbstractButton>(reconcile->openPopover(), QStringLiteral("Confirm"));
        ASSERT_TRUE(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
    };

    // January 2012 holds both downloaded payments, each a row of its own.
    QTableWidget* payments = findByAccessibleName<QTableWidget>(window, QStringLiteral("Payments"));
    ASSERT_TRUE(payments);
    enum { Earnings = 2, Reconciled = 3, Owed = 4, Statement = 6 };
    // The years run from the first sale to now; the person pages back to 2012.
    auto* year = findByAccessibleName<QLabel>(window, QStringLiteral("Year"));
    auto* previous = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Previous Year"));
    ASSERT_TRUE(year && previous);
    // The tab reads the payments in the background.
    ASSERT_SOON(!year->text().isEmpty());
    for (int pages = 0; year->text() != QStringLiteral("2012") && previous->isEnabled() && pages < 100; ++pages)
        QTest::mouseClick(previous, Qt::LeftButton);
    ASSERT_EQ(year->text(), QStringLiteral("2012"));
    EXPECT_FALSE(previous->isEnabled());
    ASSERT_SOON(rowContaining(payments, Earnings, QStringLiteral("1,234.56")) >= 0) << tableText(payments);
    const int row = rowContaining(payments, Earnings, QStringLiteral("1,234.56"));
    EXPECT_EQ(payments->item(row, 0)->text(), QStringLiteral("January"));
    EXPECT_GE(rowContaining(payments, Earnings, QStringLiteral("10.05")), 0);

    auto* tick = qobject_cast<QAbstractButton*>(payments->cellWidget(row, Reconciled));
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->accessibleName(), QStringLiteral("Reconcile"));
    QTest::mouseClick(tick, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(confirmPopover());
    // Written through to the store at once; the other payment stays as it was.
    const auto reconciledPayments = [&] {
        QStringList ids;
        root->performAndWait([&] {
            for (const auto& payment :
                 tvk_findInContext<TVKPayment>(root, QString(), {}).value_or(QList<std::shared_ptr<TVKPayment>>()))
                if (payment->reconciled() && !payment->hasChanges()) ids << QString::number(payment->tarvekId().value_or(0));
        });
        return ids;
    };
    ASSERT_SOON(reconciledPayments() == QStringList{"31"}) << reconciledPayments().join(',').toStdString();

    // A partner with a share in Product 0, ticked in the add-share pop-over.
    ASSERT_NO_FATAL_FAILURE(clickFolderTab(finances->folderView(), TVKFinancesViewController::PartnersTab));
    TVKPartnerViewController* partners = finances->partnerController();
    auto* addPartner = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Add Partner"));
    ASSERT_TRUE(addPartner);
    QTest::mouseClick(addPartner, Qt::LeftButton);
    ASSERT_SOON(partners->selectedPartner());
    const QString partnerName = partners->selectedPartner()->name();
    auto* addShare = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Add Share"));
    ASSERT_TRUE(addShare && addShare->isEnabled());
    QTest::mouseClick(addShare, Qt::LeftButton);
    ASSERT_SOON(partners->addSharePopover() && partners->addSharePopover()->isVisible());
    QWidget* popover = partners->addShareController()->view();
    auto* candidates = findByAccessibleName<QListWidget>(popover, QStringLiteral("Products"));
    ASSERT_TRUE(candidates);
    const QList<QListWidgetItem*> product0 = candidates->findItems(QStringLiteral("Product 0"), Qt::MatchExactly);
    ASSERT_EQ(product0.size(), 1);
    product0.first()->setCheckState(Qt::Checked);
    QTest::mouseClick(findByAccessibleName<QAbstractButton>(popover, QStringLiteral("Add")), Qt::LeftButton);
    ASSERT_SOON(partners->selectedShare());
    EXPECT_EQ(partners->selectedShare()->product()->appleIdentifier(), productId(0));
    EXPECT_EQ(partners->selectedPartner()->shares().size(), 1);

    // Back on Reconcile, the partner's column: half of Product 0's three quarters of
    // the payment (1234.56 x 21 / 28 = 925.92) is owed, 462.96.
    ASSERT_NO_FATAL_FAILURE(clickFolderTab(finances->folderView(), TVKFinancesViewController::ReconcileTab));
    QListWidget* items = findByAccessibleName<QListWidget>(window, QStringLiteral("Reconcile Items"));
    ASSERT_TRUE(items);
    ASSERT_SOON(!items->findItems(partnerName, Qt::MatchExactly).isEmpty());
    ASSERT_NO_FATAL_FAILURE(clickRow(items, items->row(items->findItems(partnerName, Qt::MatchExactly).first())));
    ASSERT_SOON(!payments->isColumnHidden(Owed));
    const int partnerRow = rowContaining(payments, Earnings, QStringLiteral("1,234.56"));
    ASSERT_GE(partnerRow, 0);
    ASSERT_TRUE(payments->item(partnerRow, Owed));
    EXPECT_TRUE(payments->item(partnerRow, Owed)->text().contains(QStringLiteral("462.96")))
        << payments->item(partnerRow, Owed)->text().toStdString();
    auto* make = qobject_cast<QAbstractButton*>(payments->cellWidget(partnerRow, Statement));
    ASSERT_TRUE(make);
    EXPECT_EQ(make->accessibleName(), QStringLiteral("Make Statement"));
    QTest::mouseClick(make, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(confirmPopover());
    ASSERT_SOON_WITHIN(!opened.isEmpty() || !errors.isEmpty(), 10000);
    ASSERT_TRUE(errors.isEmpty()) << errors.first().message.toStdString();
    ASSERT_EQ(proposed, QStringList{QStringLiteral("2012-01 - %1.txt").arg(partnerName)});
    ASSERT_EQ(opened, QStringList{statements.filePath(proposed.first())});

    QFile file(opened.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    ASSERT_GE(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("January 2012 Partner Report for %1").arg(partnerName));
    EXPECT_EQ(lines[1], QStringLiteral("Currency: USD"));
    // The product, its sales line (earned, the partner's percentage, owed, units)
    // and its proceeds.
    const qsizetype product = lines.indexOf(QStringLiteral("Product 0"));
    ASSERT_GE(product, 0) << lines.join('\n').toStdString();
    ASSERT_LT(product + 2, lines.size());
    EXPECT_EQ(lines[product + 1].split(u'\t'), (QStringList{"  Sales", "925.92", "50%", "462.96", "on 30 units"}))
        << lines[product + 1].toStdString();
    EXPECT_EQ(lines[product + 2], QStringLiteral("Proceeds\t925.92\t\t462.96"));
    EXPECT_EQ(lines.last(), QStringLiteral("Total Proceeds\t925.92\t\t462.96"));
    // Marked made once written.
    ASSERT_SOON(qobject_cast<QAbstractButton*>(payments->cellWidget(partnerRow, Statement)) &&
                qobject_cast<QAbstractButton*>(payments->cellWidget(partnerRow, Statement))->accessibleName() ==
                    QStringLiteral("Statement Made"));
    for (QWidget* top : QApplication::topLevelWidgets()) top->hide();
}

}  // namespace

// Downloads that fail on the far side, pressed from the window as a person does, with
// the application started in-process and every remote at its loopback fake: the
// service refuses connections, the service answers 500 to the list of reports, the
// ranking server refuses connections. Each failure reaches the person with what
// failed, why, and what to do next: in an alert (the download that cannot start) or
// in the message log (the run's failed step), and the status line never names a
// download that failed as the latest.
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
        auto* button = findByAccessibleName<QAbstractButton>(window, QStringLiteral("Download All"));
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
    // The message-log button's picture and what it tells a reader.
    bool messageLogButtonWarns() {
        auto* button = qobject_cast<SilkButton*>(findByAccessibleName<QAbstractButton>(window, QStringLiteral("Message Log")));
        EXPECT_TRUE(button);
        const bool warns = button && !button->image().isNull();
        EXPECT_EQ(warns, button && button->accessibleDescription() == QStringLiteral("Unread errors"));
        return warns;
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
    ASSERT_SOON(messageLogButtonWarns());
    quit();
}

// A run whose step fails on the far side: the step's entry in the message log says
// what could not be downloaded, the reason, and what happens next; the status line
// never names the failed download as the latest.
void expectFailedStep(DownloadFailuresTest& t, const std::function<void()>& breakIt, const QString& title, const QString& start,
                      const QString& reason, const QString& notLatest) {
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
    // The window itself says a download failed: the message-log button warns until
    // the log is read and cleared.
    EXPECT_TRUE(t.messageLogButtonWarns());
    auto* log = findByAccessibleName<QAbstractButton>(t.window, QStringLiteral("Message Log"));
    QTest::mouseClick(log, Qt::LeftButton);
    ASSERT_SOON(t.running->delegate().currentSheet());
    QDialog* sheet = t.running->delegate().currentSheet();
    ASSERT_EQ(sheet->accessibleName(), QStringLiteral("Message Log"));
    QTest::mouseClick(findByAccessibleName<QAbstractButton>(sheet, QStringLiteral("Clear")), Qt::LeftButton);
    QTest::mouseClick(findByAccessibleName<QAbstractButton>(sheet, QStringLiteral("Close")), Qt::LeftButton);
    ASSERT_SOON(!t.messageLogButtonWarns());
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

// A failed run, then one that succeeds: the button still warns, and the log's own
// picture too, until the person has read the log (opened and closed it, nothing cleared).
TEST_F(DownloadFailuresTest, ALaterSuccessfulRunKeepsTheWarningUntilTheLogIsRead) {
    std::atomic<bool> failing{true};
    ASSERT_NO_FATAL_FAILURE(open([&] {
        maker.http().setHandler("GET", QStringLiteral("/api/reports/index"), [&](const FakeHttpService::Request& request) {
            if (failing) return FakeHttpService::Answer(500, "{\"error\":\"internal\"}");
            return maker.index(request);
        });
    }));
    ASSERT_NO_FATAL_FAILURE(downloadEverything(*running, window));
    ASSERT_SOON(messageLogButtonWarns());
    failing = false;
    ASSERT_NO_FATAL_FAILURE(downloadEverything(*running, window));
    QTest::qWait(300);
    EXPECT_TRUE(messageLogButtonWarns());

    QTest::mouseClick(findByAccessibleName<QAbstractButton>(window, QStringLiteral("Message Log")), Qt::LeftButton);
    ASSERT_SOON(running->delegate().currentSheet());
    auto* sheet = qobject_cast<KXMessageLogController*>(running->delegate().currentSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->messageLogImageName(), QStringLiteral("exclamation"));
    EXPECT_FALSE(errorsTitled(QStringLiteral("Tarvek Reports download")).isEmpty());
    QTest::mouseClick(findByAccessibleName<QAbstractButton>(sheet, QStringLiteral("Close")), Qt::LeftButton);
    ASSERT_SOON(!messageLogButtonWarns());
    EXPECT_FALSE(errorsTitled(QStringLiteral("Tarvek Reports download")).isEmpty());
    quit();
}

TEST_F(DownloadFailuresTest, TheRankingServerDownIsAFailedStepNamingTheServerAndWhatNext) {
    expectFailedStep(
        *this, [&] { config.rankingUrl = refusedUrl(QStringLiteral("/")); }, QStringLiteral("Tarvek Rankings download"),
        QStringLiteral("The ranking server could not be reached ("), QStringLiteral("refused"), QStringLiteral("Rankings"));
}

}  // namespace
