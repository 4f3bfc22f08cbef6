// The Analysis tab as the application builds it: inside the Details module over the
// services the application's document hands its windows (not a test's own), so what
// the tab reaches through them (the root context for events, the document's settings
// for the date choices) is what a person gets.
#include "desktop/app/document_command_router.h"
#include "desktop/app/main_menu.h"
#include "desktop/app/tarvek_document.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/modules/analysis/events_section.h"
#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/modules/analysis/date_selection_controller.h"
#include "desktop/modules/analysis/date_selection_view.h"
#include "desktop/modules/analysis/graph_choice_controls.h"
#include "desktop/kit/chevron_button.h"
#include "desktop/kit/popover.h"
#include "desktop/kit/popup_list.h"
#include "desktop/modules/details/details_module.h"
#include "desktop/modules/details/product_list_controller.h"
#include "desktop/modules/module_test_support.h"
#include "desktop/modules/placeholder/placeholder_module.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"

#include "common/document/document_settings.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QDateEdit>
#include <QListWidget>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "pacific_dates.h"

using platform::store::ObjectId;

namespace {

class AnalysisOverDocument : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        defaults->setValue(QStringLiteral("SelectedCurrency"), QStringLiteral("USD"));
    }
    void TearDown() override { close(); }

    // Opens the data folder as the application does, with one account and one app
    // (with daily figures from 1 January 2024, for dataDays days, when asked); opened
    // again, the folder's own.
    void open(const QString& name, bool withDays = false) {
        ASSERT_NO_FATAL_FAILURE(openDocument(name, withDays));
        ModuleContext moduleContext;
        moduleContext.services = &document->services();
        moduleContext.context = window;
        moduleContext.account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(window, accountId));
        module = std::make_unique<TVKDetailsModule>(moduleContext);
        module->view()->resize(1100, 700);
        module->view()->show();
        module->selectTab(TVKDetailsModule::kAnalysisTab);
        module->setSelectedApps({productId});
        analysis = dynamic_cast<KXProductDashboardViewController*>(module->tabAt(TVKDetailsModule::kAnalysisTab));
        ASSERT_TRUE(analysis);
        ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->graphCount() > 0; }, 10000));
    }
    void openDocument(const QString& name, bool withDays) {
        close();
        TarvekDocument::Environment environment;
        environment.defaults = defaults.get();
        document = TarvekDocument::create(dir.filePath(name), environment);
        ASSERT_TRUE(document);
        root = document->managedObjectContext();
        root->performAndWait([&] {
            const auto products = tvk_findInContext<TVKProduct>(root, QString(), {});
            if (products && !products->isEmpty()) {
                productId = products->first()->objectId();
                accountId = products->first()->connectAccount()->objectId();
                return;
            }
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(QStringLiteral("Studio"));
            auto product = tvk_insertIntoContext<TVKProduct>(root);
            product->setName(QStringLiteral("Alpha"));
            product->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
            product->setAppleIdentifier(QStringLiteral("400000001"));
            product->setConnectAccount(account);
            tvk_insertIntoContext<TVKProductTotals>(root)->setProduct(product);
            for (int day = 0; withDays && day < dataDays; ++day) {
                auto summary = tvk_insertIntoContext<TVKDailySummary>(root);
                const platform::Date date =
                    kxf_dateByAddingDays(analysis_test::pacific(2024, 1, 1), day, tvk_pacificUSCalendar());
                summary->setProduct(product);
                summary->setStartDate(date);
                summary->setEndDate(date);
                summary->setPaidUnits(3);
                summary->setTotalUnits(3);
            }
            platform::Error error;
            ASSERT_TRUE(root->obtainPermanentIds({account, product}, &error));
            ASSERT_TRUE(root->save(&error)) << error.debugString().toStdString();
            accountId = account->objectId();
            productId = product->objectId();
        });
        window = document->mainQueueManagedObjectContext();
        mergeToken = window->mergeSavesOf(root);
    }
    // A second app of the account, saved, without figures.
    ObjectId addAppWithoutFigures(const QString& name) {
        ObjectId id;
        root->performAndWait([&] {
            auto account = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(root, accountId));
            auto app = tvk_insertIntoContext<TVKProduct>(root);
            app->setName(name);
            app->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
            app->setAppleIdentifier(QStringLiteral("400000002"));
            app->setConnectAccount(account);
            tvk_insertIntoContext<TVKProductTotals>(root)->setProduct(app);
            platform::Error error;
            ASSERT_TRUE(root->obtainPermanentIds({app}, &error));
            ASSERT_TRUE(root->save(&error)) << error.debugString().toStdString();
            id = app->objectId();
        });
        return id;
    }
    // The app's rankings as a ranking download leaves them: updated at `date`.
    void stampRankings(const platform::Date& date) {
        root->performAndWait([&] {
            auto app = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(root, productId));
            app->setLastRankingServerUpdateDate(date);
            platform::Error error;
            ASSERT_TRUE(root->save(&error)) << error.debugString().toStdString();
        });
    }
    // The account's window as the application opens it, its menu bar holding the
    // document's commands, showing the app in Details.
    void openAccountWindow(const QString& name, const std::function<void()>& beforeWindow = {}) {
        ASSERT_NO_FATAL_FAILURE(openDocument(name, true));
        if (beforeWindow) {
            ASSERT_NO_FATAL_FAILURE(beforeWindow());
        }
        AppServices& services = document->services();
        services.modules = placeholderModuleFactories();
        services.modules[ModuleType::Details] = makeDetailsModule;
        std::vector<MainMenu::Item> items;
        for (const DocumentCommandRouter::Row& row : DocumentCommandRouter::table())
            items.push_back(MainMenu::item(row, document->commands()));
        menu = std::make_unique<MainMenu>(std::move(items));
        services.makeMenuBar = [this] { return menu->makeMenuBar(); };
        MainMenu* shared = menu.get();
        TarvekDocument* owner = document.get();
        document->windows().setWindowFactory([owner, shared](const ObjectId& account) -> std::unique_ptr<AccountWindow> {
            auto made = std::make_unique<TVKAccountWindowController>(account, owner->services());
            QObject::connect(made.get(), &AccountWindow::menuStateChanged, shared, &MainMenu::refresh);
            return made;
        });
        auto* controller = dynamic_cast<TVKAccountWindowController*>(document->createWindowForAccountId(accountId, QString()));
        ASSERT_TRUE(controller);
        accountWindow = controller->window();
        accountWindow->resize(1200, 800);
        accountWindow->show();
        controller->mainViewController()->selectModule(
            ModuleType::Details, {{Module::kSelectedProductsKey, QVariant::fromValue(QList<ObjectId>{productId})}});
        details =
            dynamic_cast<TVKDetailsModule*>(controller->mainViewController()->viewControllerForModuleType(ModuleType::Details));
        ASSERT_TRUE(details);
        analysis = dynamic_cast<KXProductDashboardViewController*>(details->currentDatedTab());
        ASSERT_TRUE(analysis);
        ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->graphCount() > 0 && !analysis->isLoadingGraph(); }, 10000));
        menu->refresh();
        accountWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(accountWindow));
    }
    // Clicks the Analysis tab's preset button of that title.
    void choosePreset(const QString& title) {
        QAbstractButton* preset = nullptr;
        for (QAbstractButton* button : analysis->presetButtons())
            if (button->text() == title) preset = button;
        ASSERT_TRUE(preset) << title.toStdString();
        preset->click();
        QApplication::processEvents();
    }
    // Types a range into the date pop-over's From and To fields.
    void chooseRange(const QDate& from, const QDate& to) {
        analysis->dateSelectionView()->showDateSelectionView();
        QDateEdit* start = nullptr;
        QDateEdit* end = nullptr;
        for (QDateEdit* field : analysis->dateSelectionView()->openPopover()->findChildren<QDateEdit*>())
            (field->accessibleName() == QStringLiteral("From") ? start : end) = field;
        ASSERT_TRUE(start && end);
        start->setDate(from);
        end->setDate(to);
    }
    // Picks the row of that title in a list a chevron opened, as a click on it does.
    static void pickRow(TVKPopupListViewController* popUpList, const QString& title) {
        QListWidget* list = popUpList->listView();
        int row = -1;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::AccessibleTextRole).toString() == title) row = i;
        ASSERT_GE(row, 0) << title.toStdString();
        list->setCurrentRow(row);
    }
    // Picks the report type from the Analysis tab's list.
    void chooseReportType(const QString& title, int scope) {
        analysis->controls()->reportTypeButton()->click();
        ASSERT_NO_FATAL_FAILURE(pickRow(analysis->controls()->reportTypeList(), title));
        ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->dateSelection()->dataScope() == scope; }, 5000));
        QTest::qWait(50);
    }
    // Picks the graphed property from the Analysis tab's list and waits for its graph.
    void chooseGraphProperty(const QString& title) {
        analysis->controls()->propertyButton()->click();
        ASSERT_NO_FATAL_FAILURE(pickRow(analysis->controls()->choiceList(), title));
        ASSERT_EQ(analysis->choices().graphPropertyTitle(), title);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !analysis->isLoadingGraph(); }, 10000));
    }
    // Clicks the product list's row of that name in the account window's Details and
    // waits for the group's graph.
    void clickProductRow(const QString& name) {
        QListWidget* view = details->currentList()->listView();
        QListWidgetItem* row = nullptr;
        for (int i = 0; i < view->count(); ++i)
            if (view->item(i)->text() == name) row = view->item(i);
        ASSERT_TRUE(row) << name.toStdString();
        const std::shared_ptr<ProductGroup> before = analysis->productGroup();
        const QRect place = view->visualItemRect(row);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(place.left() + 50, place.top() + 10));
        ASSERT_TRUE(QTest::qWaitFor([&] { return analysis->productGroup() != before && !analysis->isLoadingGraph(); }, 10000));
    }
    // The bar's range as its first and last Pacific days.
    std::string shownDays() const {
        const KXDateSelectionViewController* bar = analysis->dateSelection();
        return analysis_test::text(bar->startDate()).substr(0, 10) + " to " + analysis_test::text(bar->endDate()).substr(0, 10);
    }
    void close() {
        accountWindow = nullptr;  // the document's, gone with it
        details = nullptr;
        module.reset();
        mergeToken = {};
        window.reset();
        // Loads of the document's screens read the fixture's defaults: they end first.
        if (document) module_test::finishOperationsOf(document->dataModel().get(), root);
        root.reset();
        document.reset();
        QApplication::processEvents();
        menu.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<TarvekDocument> document;
    ManagedObjectContextPtr root, window;
    platform::NotificationCenter::Token mergeToken;
    std::unique_ptr<TVKDetailsModule> module;
    std::unique_ptr<MainMenu> menu;
    QWidget* accountWindow = nullptr;
    TVKDetailsModule* details = nullptr;  // the account window's
    KXProductDashboardViewController* analysis = nullptr;
    ObjectId accountId, productId;
    int dataDays = 91;
};

TEST_F(AnalysisOverDocument, AnEventAddedWithThePlusButtonIsListedAndStored) {
    open(QStringLiteral("Data.tarvek"));
    ProductEventsSection* events = analysis->eventsSection();
    ASSERT_TRUE(events);
    ASSERT_TRUE(events->showEvents());
    ASSERT_TRUE(events->addButton()->isEnabled());
    events->addButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->events().size() == 1; }, 5000)) << "the \"+\" button added no row";
    EXPECT_EQ(events->events().first()->name(), "Untitled Event");

    // In the store, saved: the root has nothing left to write.
    int stored = -1;
    bool unsaved = true;
    root->performAndWait([&] {
        const auto found = tvk_findInContext<TVKEvent>(root, QStringLiteral("product = %@"),
                                                       {platform::objectVariant(tvk_existingObjectWithId(root, productId))});
        stored = found ? int(found->size()) : -1;
        unsaved = root->hasChanges();
    });
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(unsaved);
}

TEST_F(AnalysisOverDocument, DateChoicesAreKeptInTheDocumentsSettings) {
    open(QStringLiteral("First.tarvek"));
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("1 Year")));
    ASSERT_EQ(analysis->dateSelection()->selectedPreset(), 8);
    EXPECT_EQ(document->settings()
                  .objectForKey(analysis->userDefaultPrefixForDateSelection() + TVKDocumentSettings::kSelectedDatePresetKeySuffix)
                  .toInt(),
              8);
}

// The range a person chose is kept: "1 Week" survives a trip to Weekly and back, and a
// range of their own, typed into the day pop-over, comes back whole after a restart.
TEST_F(AnalysisOverDocument, TheRangeIsKeptAcrossReportTypesAndRestarts) {
    using analysis_test::pacific;
    open(QStringLiteral("First.tarvek"), true);
    KXDateSelectionViewController* bar = analysis->dateSelection();
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("1 Month")));
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("1 Week")));
    ASSERT_EQ(bar->selectedPreset(), 2);
    const auto week = std::make_pair(bar->startDate(), bar->endDate());
    ASSERT_NO_FATAL_FAILURE(chooseReportType(QStringLiteral("Weekly Reports"), 1));
    ASSERT_NO_FATAL_FAILURE(chooseReportType(QStringLiteral("Daily Reports"), 0));
    EXPECT_EQ(bar->selectedPreset(), 2);
    EXPECT_EQ(std::make_pair(bar->startDate(), bar->endDate()), week);

    ASSERT_NO_FATAL_FAILURE(chooseRange(QDate(2024, 2, 3), QDate(2024, 2, 17)));
    ASSERT_EQ(bar->startDate(), pacific(2024, 2, 3));
    ASSERT_EQ(bar->selectedPreset(), 0);

    open(QStringLiteral("First.tarvek"));
    bar = analysis->dateSelection();
    QTest::qWait(100);
    EXPECT_EQ(bar->selectedPreset(), 0);
    EXPECT_EQ(bar->startDate(), pacific(2024, 2, 3));
    EXPECT_EQ(bar->endDate(), pacific(2024, 2, 17, 23, 59, 59));
}

// Set End Date to Today (Ctrl+T) moves the range to end at the last day with figures
// and keeps its days, press after press, in every zone the suite runs (east and west
// of California): the range is counted in the Pacific days it is made of.
TEST_F(AnalysisOverDocument, SetEndDateToTodayKeepsTheRangesDaysPressAfterPress) {
    using analysis_test::pacific;
    using analysis_test::text;
    ASSERT_NO_FATAL_FAILURE(openAccountWindow(QStringLiteral("First.tarvek")));
    KXDateSelectionViewController* bar = analysis->dateSelection();
    // Seven days across the change to summer time.
    ASSERT_NO_FATAL_FAILURE(chooseRange(QDate(2024, 3, 4), QDate(2024, 3, 10)));
    analysis->dateSelectionView()->openPopover()->close();
    ASSERT_EQ(shownDays(), "2024-03-04 to 2024-03-10");
    ASSERT_TRUE(QTest::qWaitForWindowActive(accountWindow));

    QAction* command = menu->action(QStringLiteral("setEndDateToToday:"));
    ASSERT_TRUE(command);
    int presses = 0;
    QObject::connect(command, &QAction::triggered, accountWindow, [&] { ++presses; });
    const QString lastWeek = bar->dateRangeStringForStartDate(pacific(2024, 3, 25), pacific(2024, 3, 31, 23, 59, 59));
    for (int press = 1; press <= 4; ++press) {
        SCOPED_TRACE(press);
        QTest::keyClick(accountWindow, Qt::Key_T, Qt::ControlModifier);
        ASSERT_EQ(presses, press) << "Ctrl+T did not reach the command";
        EXPECT_EQ(shownDays(), "2024-03-25 to 2024-03-31");
        EXPECT_EQ(analysis->dateSelectionView()->rangeLabel()->text().toStdString(), lastWeek.toStdString());
    }
}

// Rankings reach a day past the last figures. Each property's range is bounded by its
// own data: back on Total Revenue after the rankings of all products and of one, "1
// Week" is lit and ends on the last day with figures, and so does the graph.
TEST_F(AnalysisOverDocument, EachPropertysWeekEndsOnItsOwnLastDay) {
    using analysis_test::pacific;
    using analysis_test::text;
    ASSERT_NO_FATAL_FAILURE(openAccountWindow(QStringLiteral("First.tarvek"), [this] {
        addAppWithoutFigures(QStringLiteral("Beta"));
        stampRankings(pacific(2024, 4, 1, 10));  // the figures end on 31 March
    }));
    KXDateSelectionViewController* bar = analysis->dateSelection();
    ASSERT_NO_FATAL_FAILURE(clickProductRow(QStringLiteral("All Products")));
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("1 Week")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !analysis->isLoadingGraph(); }, 10000));
    ASSERT_EQ(shownDays(), "2024-03-25 to 2024-03-31");
    ASSERT_NO_FATAL_FAILURE(chooseGraphProperty(QStringLiteral("Ranking")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownDays() == "2024-03-26 to 2024-04-01"; }, 10000)) << shownDays();
    ASSERT_NO_FATAL_FAILURE(clickProductRow(QStringLiteral("Alpha")));
    ASSERT_EQ(shownDays(), "2024-03-26 to 2024-04-01");

    ASSERT_NO_FATAL_FAILURE(chooseGraphProperty(QStringLiteral("Total Revenue")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownDays() == "2024-03-25 to 2024-03-31" && !analysis->isLoadingGraph(); }, 10000))
        << shownDays();
    EXPECT_EQ(bar->selectedPreset(), 2);
    QStringList lit;
    for (QAbstractButton* button : analysis->presetButtons())
        if (button->isChecked()) lit << button->text();
    EXPECT_EQ(lit, QStringList{QStringLiteral("1 Week")});
    ASSERT_TRUE(analysis->lastPlotSet());
    const QList<TVKXValue> days = analysis->lastPlotSet()->sortedXAxis();
    ASSERT_FALSE(days.isEmpty());
    EXPECT_EQ(text(days.last().date()), "2024-03-31 00:00:00");
}

// Rankings stamped ahead of today (by a server's clock) reach past it: a range after
// today is taken as typed, and the day pop-over of the folder opened again starts on
// its first day, as the range bar does.
TEST_F(AnalysisOverDocument, ARangeAfterTodayComesBackWholeInTheDayPopover) {
    const platform::Date now = platform::Date::now();
    const auto stamp = [&] { stampRankings(kxf_dateByAddingDays(now, 3, tvk_pacificUSCalendar())); };
    ASSERT_NO_FATAL_FAILURE(openAccountWindow(QStringLiteral("First.tarvek"), stamp));
    ASSERT_NO_FATAL_FAILURE(chooseGraphProperty(QStringLiteral("Ranking")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return analysis->dateSelection()->maxDate() > now && !analysis->isLoadingGraph(); }, 10000));
    const QDate today = QDate::fromString(QString::fromStdString(analysis_test::text(now).substr(0, 10)), Qt::ISODate);
    const QDate first = today.addDays(1);
    const std::string range =
        first.toString(Qt::ISODate).toStdString() + " to " + today.addDays(2).toString(Qt::ISODate).toStdString();

    ASSERT_NO_FATAL_FAILURE(chooseRange(first, today.addDays(2)));
    EXPECT_EQ(shownDays(), range);

    ASSERT_NO_FATAL_FAILURE(openAccountWindow(QStringLiteral("First.tarvek")));
    ASSERT_EQ(analysis->choices().graphPropertyTitle(), QStringLiteral("Ranking"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownDays() == range && !analysis->isLoadingGraph(); }, 10000)) << shownDays();
    analysis->dateSelectionView()->showDateSelectionView();
    QDateEdit* from = nullptr;
    for (QDateEdit* field : analysis->dateSelectionView()->openPopover()->findChildren<QDateEdit*>())
        if (field->accessibleName() == QStringLiteral("From")) from = field;
    ASSERT_TRUE(from);
    EXPECT_EQ(from->date(), first);
    EXPECT_EQ(shownDays(), range);
}

// The first change from Daily to Weekly on fresh settings widens the day preset's week
// to the weeks the graph draws, Monday to Sunday: each point holds a whole week.
TEST_F(AnalysisOverDocument, TheFirstChangeToWeeksWidensTheDaysShownToWholeGraphWeeks) {
    using analysis_test::pacific;
    using analysis_test::text;
    dataDays = 88;  // to Thursday 28 March 2024
    open(QStringLiteral("First.tarvek"), true);
    KXDateSelectionViewController* bar = analysis->dateSelection();
    analysis->chooseProperty(QStringLiteral("totalSales"));
    ASSERT_EQ(bar->selectedPreset(), 2);
    ASSERT_EQ(shownDays(), "2024-03-22 to 2024-03-28");

    ASSERT_NO_FATAL_FAILURE(chooseReportType(QStringLiteral("Weekly Reports"), 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !analysis->isLoadingGraph(); }, 10000));
    EXPECT_EQ(shownDays(), "2024-03-18 to 2024-03-28");
    EXPECT_EQ(analysis->dateSelectionView()->rangeLabel()->text().toStdString(),
              bar->dateRangeStringForStartDate(pacific(2024, 3, 18), pacific(2024, 3, 28, 23, 59, 59)).toStdString());
    ASSERT_TRUE(analysis->lastPlotSet());
    const QList<TVKXValue> weeks = analysis->lastPlotSet()->sortedXAxis();
    ASSERT_EQ(weeks.size(), 2);
    EXPECT_EQ(text(weeks.first().date()), "2024-03-18 00:00:00");
    EXPECT_EQ(analysis->lastPlotSet()->ySum(weeks.first()).toString(), "21");  // seven days of 3
    EXPECT_EQ(analysis->lastPlotSet()->ySum(weeks.last()).toString(), "12");  // the four days with figures
}

// A product without figures answers "now" for both bounds: showing it narrows what is
// shown, never the range the person chose, which the next product and the next start
// get back whole.
TEST_F(AnalysisOverDocument, AProductWithoutFiguresLeavesTheChosenRangeAsItWas) {
    using analysis_test::pacific;
    open(QStringLiteral("First.tarvek"), true);
    ObjectId emptyId;
    ASSERT_NO_FATAL_FAILURE(emptyId = addAppWithoutFigures(QStringLiteral("Beta")));
    KXDateSelectionViewController* bar = analysis->dateSelection();
    ASSERT_NO_FATAL_FAILURE(chooseRange(QDate(2024, 2, 3), QDate(2024, 2, 17)));
    ASSERT_EQ(bar->startDate(), pacific(2024, 2, 3));

    module->setSelectedApps({emptyId});
    QTest::qWait(300);
    module->setSelectedApps({productId});
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->startDate() == pacific(2024, 2, 3); }, 10000));
    EXPECT_EQ(bar->selectedPreset(), 0);
    EXPECT_EQ(bar->startDate(), pacific(2024, 2, 3));
    EXPECT_EQ(bar->endDate(), pacific(2024, 2, 17, 23, 59, 59));

    module->setSelectedApps({emptyId});
    QTest::qWait(300);
    open(QStringLiteral("First.tarvek"));
    bar = analysis->dateSelection();
    QTest::qWait(100);
    EXPECT_EQ(bar->startDate(), pacific(2024, 2, 3));
    EXPECT_EQ(bar->endDate(), pacific(2024, 2, 17, 23, 59, 59));
}

// Two data folders opened one after the other over the same user defaults: each keeps
// the date choice made in it.
TEST_F(AnalysisOverDocument, EachDataFolderKeepsItsOwnDateChoice) {
    open(QStringLiteral("First.tarvek"));
    const auto untouched = analysis->dateSelection()->selectedPreset();
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("1 Year")));
    ASSERT_EQ(analysis->dateSelection()->selectedPreset(), 8);

    open(QStringLiteral("Second.tarvek"));
    EXPECT_EQ(analysis->dateSelection()->selectedPreset(), untouched) << "the first folder's choice leaked";
    ASSERT_NO_FATAL_FAILURE(choosePreset(QStringLiteral("1 Month")));
    const auto second = analysis->dateSelection()->selectedPreset();
    ASSERT_NE(second, 8);

    open(QStringLiteral("First.tarvek"));
    EXPECT_EQ(analysis->dateSelection()->selectedPreset(), 8);
    open(QStringLiteral("Second.tarvek"));
    EXPECT_EQ(analysis->dateSelection()->selectedPreset(), second);
}

}  // namespace
