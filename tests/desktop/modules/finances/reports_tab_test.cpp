// The Reports tab over a real document: labels in the store's calendar, rows per
// sale type, regions, totals of all or of the selected rows, ad days, and Open
// only inside the account's report folder.
#include "desktop/modules/finances/report_browser.h"
#include "desktop/modules/finances/reports_screen.h"

#include "common/catalogue/country_code_map.h"
#include "common/catalogue/region_map.h"
#include "common/download_import/import_file_step.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/import_step_factory.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/money/currency_converter.h"
#include "tools/report_generator/report_generator.h"
#include "desktop/modules/module_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

using namespace module_test;

namespace {

platform::Date pacificDay(int y, int mo, int d, int h = 0) {
    const QDateTime t(QDate(y, mo, d), QTime(h, 0), QTimeZone("America/Los_Angeles"));
    return platform::Date::fromUnixMilliseconds(double(t.toMSecsSinceEpoch()));
}

class ReportsTabTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        store = std::make_shared<ReportStore>(dir.filePath(QStringLiteral("Reports")));
        account = inStore([&](const ManagedObjectContextPtr& c) {
            auto a = tvk_insertIntoContext<TVKConnectAccount>(c);
            a->setName(QStringLiteral("Main"));
            a->setUuid(QStringLiteral("7d0f6a53-2222-4c2e-9a9e-000000000002"));
            auto app = addProduct(c, a, QStringLiteral("Alpha"));
            auto report = [&](const QString& type, const platform::Date& start, const platform::Date& end, const QString& file) {
                auto r = tvk_insertIntoContext<TVKReport>(c);
                r->setType(type);
                r->setStartDate(start);
                r->setEndDate(end);
                r->setFileName(file);  // the stub flag stays unset, as imports leave it
                r->setConnectAccount(a);
                return r;
            };
            auto record = [&](const std::shared_ptr<TVKReport>& r, const QString& country, qint64 paid, const char* revenue,
                              qint64 free) {
                auto rec = tvk_insertIntoContext<TVKReportRecord>(c);
                rec->setProduct(app);
                rec->setCountryIdentifier(CountryCodeMap::sharedCountryCodeMap().countryForCode(country)->identifier());
                rec->setPaidUnits(paid);
                rec->setPaidUnitRevenueInUSD(dec(revenue));
                rec->setFreeUnits(free);
                rec->setEndDate(r->endDate());
                r->addRecordsObject(rec);
            };
            // Days end at midnight Pacific: the label is the Pacific day in any zone.
            auto older = report(QStringLiteral("Daily"), pacificDay(2013, 3, 6), pacificDay(2013, 3, 6), "d6.txt");
            record(older, "US", 1, "0.70", 0);
            auto newer = report(QStringLiteral("Daily"), pacificDay(2013, 3, 7), pacificDay(2013, 3, 7), "d7.txt");
            record(newer, "US", 10, "6.90", 0);
            record(newer, "DE", 0, "0", 4);
            // A stub (a report known but not downloaded) is never listed.
            report(QStringLiteral("Daily"), pacificDay(2013, 3, 8), pacificDay(2013, 3, 8), "d8.txt")->setIsStub(true);
            // Two vendors' weekly reports of one week.
            auto w1 = report(QStringLiteral("Weekly"), pacificDay(2013, 3, 3), pacificDay(2013, 3, 9), "w-a.txt");
            record(w1, "US", 2, "1.40", 0);
            auto w2 = report(QStringLiteral("Weekly"), pacificDay(2013, 3, 3), pacificDay(2013, 3, 9), "w-b.txt");
            record(w2, "FR", 3, "2.10", 0);
            auto day = tvk_insertIntoContext<TVKIAdDayData>(c);
            day->setProduct(app);
            day->setDate(pacificDay(2013, 3, 7));
            day->setRevenue(dec("4.5"));
            day->setFillRate(dec("12.5"));
            day->setRequests(80);
            return permanentId(c, a);
        });
        QApplication::processEvents();
        // The window's import manager comes first: the tab hears its runs only.
        ImportFilePresenters windows;
        windows.chooseFiles = [this](const QStringList&, const QString&, auto answer) { answer(chosenFiles); };
        manager = ImportManager::managerForDocument(document, ImportStepFactory::standard(windows));
        tab = std::make_unique<TVKReportViewController>(context, *defaults, store, ImportRunEvents(manager.get()),
                                                        services.dataModel);
        tab->view();
        tab->setFileOpener([this](const QString& path) { opened << path; });
        tab->setConnectAccount(inWindow<TVKConnectAccount>(account));
        settle();
    }
    // The rows are made in the background: waits until the loads started so far are shown.
    void settle() {
        finishOperations();
        QApplication::processEvents();
    }
    QString cell(QTableView* table, int row, int column) const { return table->model()->index(row, column).data().toString(); }
    QStringList saleTypes() const {
        QStringList out;
        for (const auto& row : tab->filteredReportRecords())
            out << QStringLiteral("%1 %2 %3 %4")
                       .arg(row.countryCode, row.saleType)
                       .arg(row.units)
                       .arg(row.royaltyPrice ? row.royaltyPrice->toString() : QStringLiteral("-"));
        return out;
    }

    std::shared_ptr<ReportStore> store;
    ObjectId account;
    QStringList chosenFiles;  // what the import's file panel answers
    std::shared_ptr<ImportManager> manager;
    std::unique_ptr<TVKReportViewController> tab;
    QStringList opened;
};

TEST_F(ReportsTabTest, DailyIsFirstAndTheNewestLabelIsShownWithARowPerSaleType) {
    EXPECT_EQ(tab->selectedReportType(), "Daily");
    ASSERT_EQ(tab->reportLabels().size(), 2);
    EXPECT_EQ(tab->selectedReportDates(), tab->reportLabels().first());
    EXPECT_TRUE(tab->selectedReportDates().contains(QStringLiteral("7"))) << tab->selectedReportDates().toStdString();
    // 6.90 USD for 10 units: 0.69 each; free units have no revenue.
    EXPECT_EQ(saleTypes(), (QStringList{"US Paid 10 0.69", "DE Free 4 -"}));
    EXPECT_EQ(tab->unitsTitle(), "sales");
    EXPECT_EQ(tab->unitsString(), "14");
    EXPECT_EQ(tab->revenueString(), "$6.90");

    tab->setSelectedRows({1});
    EXPECT_EQ(tab->unitsTitle(), "sales");  // one row: the totals of all
    tab->setSelectedRows({0, 1});
    EXPECT_EQ(tab->unitsTitle(), "selected sales");
    EXPECT_EQ(tab->revenueTitle(), "selected revenue");
}

// A day's report of a catalogue past a thousand products: its rows are made away
// from the window, which has none of them yet when the account is set, and each
// product is named as it should be, with its type only where two share a name.
TEST_F(ReportsTabTest, ALargeCataloguesReportIsMadeInTheBackgroundWithItsNames) {
    constexpr int kProducts = 1100;
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        auto a = std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, account));
        auto report = tvk_insertIntoContext<TVKReport>(c);
        report->setType(QStringLiteral("Daily"));
        report->setStartDate(pacificDay(2013, 3, 10));
        report->setEndDate(pacificDay(2013, 3, 10));
        report->setConnectAccount(a);
        const qint64 us = CountryCodeMap::sharedCountryCodeMap().countryForCode("US")->identifier();
        for (int i = 0; i <= kProducts; ++i) {
            // The last one is an iPad twin of the second.
            auto product = i < kProducts ? addProduct(c, a, QString("Title %1").arg(i, 5, 10, QChar('0')))
                                         : addProduct(c, a, "Title 00001", TVKProduct::kTypeIPadApp);
            auto rec = tvk_insertIntoContext<TVKReportRecord>(c);
            rec->setProduct(product);
            rec->setCountryIdentifier(us);
            rec->setPaidUnits(1);
            rec->setPaidUnitRevenueInUSD(dec("0.70"));
            rec->setEndDate(report->endDate());
            report->addRecordsObject(rec);
        }
    });
    // The newest day shows: no label was chosen for the account.
    defaults->remove(TVKReportViewController::kReportDatesKey.arg("7d0f6a53-2222-4c2e-9a9e-000000000002"));
    TVKReportViewController fresh(context, *defaults, store, ImportRunEvents(manager.get()), services.dataModel);
    fresh.view();
    fresh.setConnectAccount(inWindow<TVKConnectAccount>(account));
    EXPECT_EQ(fresh.loadsApplied(), 0);
    EXPECT_TRUE(fresh.filteredReportRecords().isEmpty());
    settle();
    ASSERT_EQ(fresh.filteredReportRecords().size(), kProducts + 1);
    QStringList typed;
    for (const ReportRow& row : fresh.filteredReportRecords())
        if (row.productName.contains('(')) typed << row.productName;
    typed.sort();
    EXPECT_EQ(typed, QStringList({"Title 00001 (iPad)", "Title 00001 (iPhone)"}));
    EXPECT_EQ(fresh.unitsString(), "1,101");
    EXPECT_EQ(cell(fresh.table(), 0, 0), fresh.filteredReportRecords().first().productName);
}

// The keyboard is not trapped in the table: Tab and Ctrl+Tab go on to the next control,
// with Shift back; the arrows still move between the rows.
TEST_F(ReportsTabTest, TabAndCtrlTabLeaveTheTable) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(tab->overlayView());
    layout->addWidget(tab->view());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* table = tab->view()->findChild<QTableView*>();
    ASSERT_TRUE(table && table->model()->rowCount() >= 2);
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Tab, Qt::NoModifier},
                                                              {Qt::Key_Tab, Qt::ControlModifier},
                                                              {Qt::Key_Backtab, Qt::ShiftModifier},
                                                              {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier}};
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(QKeySequence(int(modifiers) | key).toString().toStdString());
        table->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(table->hasFocus());
        QTest::keyClick(table, key, modifiers);
        EXPECT_FALSE(table->hasFocus());
    }
    table->setFocus(Qt::OtherFocusReason);
    table->setCurrentIndex(table->model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
}

TEST_F(ReportsTabTest, ReportsOfOneWeekShareALabelAndOpenListsBoth) {
    tab->selectReportType(QStringLiteral("Weekly"));
    settle();
    ASSERT_EQ(tab->reportLabels().size(), 1);
    EXPECT_TRUE(tab->selectedReportDates().contains(QStringLiteral(" - ")));
    EXPECT_EQ(tab->filteredReportRecords().size(), 2);
    QStringList files = tab->reportFileNames();
    files.sort();
    EXPECT_EQ(files, (QStringList{"w-a.txt", "w-b.txt"}));
    // The choice is kept for the account.
    TVKReportViewController again(context, *defaults, store, ImportRunEvents(manager.get()), services.dataModel);
    again.setConnectAccount(inWindow<TVKConnectAccount>(account));
    settle();
    EXPECT_EQ(again.selectedReportType(), "Weekly");
    EXPECT_EQ(again.reportLabels().size(), 1);
}

TEST_F(ReportsTabTest, RegionsFilterRowsAndAdDaysMatchNoRegion) {
    const QStringList choices = reports::regionChoices(RegionMap::sharedRegionMap());
    QStringList sorted = choices;
    sorted.sort();
    EXPECT_EQ(choices, sorted);
    EXPECT_TRUE(choices.contains(QStringLiteral("All")));

    const QString usRegion = RegionMap::sharedRegionMap().regionForCountryCode(QStringLiteral("US"));
    ASSERT_FALSE(usRegion.isEmpty());
    tab->selectRegion(usRegion);
    settle();
    EXPECT_EQ(saleTypes(), QStringList{"US Paid 10 0.69"});
    tab->selectRegion(QStringLiteral("Atlantis"));
    settle();
    EXPECT_TRUE(tab->filteredReportRecords().isEmpty());
    tab->selectRegion(QString());

    tab->selectReportType(reports::kIAdsType);
    settle();
    ASSERT_EQ(tab->filteredReportRecords().size(), 1);
    const ReportRow& day = tab->filteredReportRecords().first();
    EXPECT_EQ(day.fillRate->toString(), "0.125");
    EXPECT_EQ(tab->copyText(), "Alpha\t$4.50\t\t80\t\t0.125\t");
    tab->selectRegion(usRegion);
    settle();
    EXPECT_TRUE(tab->filteredReportRecords().isEmpty());
}

TEST_F(ReportsTabTest, OpenReachesOnlyFilesInsideTheAccountsFolder) {
    const auto a = inWindow<TVKConnectAccount>(account);
    const QString folder = store->reportStorePathForAccount(a);
    ASSERT_FALSE(folder.isEmpty());
    QFile inside(QDir(folder).filePath(QStringLiteral("d7.txt")));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    EXPECT_TRUE(tab->openReport(QStringLiteral("d7.txt")));
    EXPECT_EQ(opened, QStringList{QFileInfo(inside).canonicalFilePath()});

    // A name with folders opens by its base name; a link out of the folder never.
    const QString outside = dir.filePath(QStringLiteral("secret.txt"));
    QFile secret(outside);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.close();
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath(QStringLiteral("link.txt"))));
    struct Case {
        const char* name;
        bool opens;
    };
    const Case cases[] = {{"../../d7.txt", true}, {"link.txt", false}, {"../secret.txt", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!reports::storedReportPath(*store, QString::fromUtf8(c.name), a).isEmpty(), c.opens);
    }
    // A file no report of the label names is not opened.
    EXPECT_FALSE(tab->openReport(QStringLiteral("d6.txt")));
}

TEST_F(ReportsTabTest, TheTablesSortIsKeptForTheAccountAndComesBack) {
    QHeaderView* header = tab->table()->horizontalHeader();
    const QString key = TVKReportViewController::kSortDescriptorsKey.arg("7d0f6a53-2222-4c2e-9a9e-000000000002");
    header->setSortIndicator(2, Qt::AscendingOrder);  // Units
    settle();
    EXPECT_EQ(saleTypes(), (QStringList{"DE Free 4 -", "US Paid 10 0.69"}));
    EXPECT_EQ(cell(tab->table(), 0, 2), "4");
    EXPECT_EQ(defaults->stringForKey(key), "units");
    // The table's rows are the tab's rows: a selection copies what it shows.
    tab->table()->selectRow(0);
    EXPECT_TRUE(tab->copyText().startsWith(QStringLiteral("Alpha\tFree\t4"))) << tab->copyText().toStdString();

    header->setSortIndicator(4, Qt::DescendingOrder);  // Revenue; rows without one last
    settle();
    EXPECT_EQ(saleTypes(), (QStringList{"US Paid 10 0.69", "DE Free 4 -"}));
    EXPECT_EQ(defaults->stringForKey(key), "-revenue");

    TVKReportViewController again(context, *defaults, store, ImportRunEvents(manager.get()), services.dataModel);
    again.view();
    again.setConnectAccount(inWindow<TVKConnectAccount>(account));
    settle();
    EXPECT_EQ(again.sortDescriptor().serialized(), "-revenue");
    EXPECT_EQ(again.filteredReportRecords().first().saleType, "Paid");
    EXPECT_EQ(again.table()->horizontalHeader()->sortIndicatorSection(), 4);
    EXPECT_EQ(again.table()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    struct Case {
        const char* text;
        const char* read;  // "none": the report's own order
    };
    const Case cases[] = {{"units", "units"}, {"-fillRate", "-fillRate"}, {"bogus", "none"},
                          {"", "none"},       {"--units", "none"},        {"-", "none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto sort = reports::SortDescriptor::fromSerialized(QString::fromUtf8(c.text));
        EXPECT_EQ(sort ? sort->serialized().toStdString() : std::string("none"), c.read);
    }
}

}  // namespace

namespace {

// Reports that arrive through an import show at once, without a change of type; a
// new display currency shows once the reload it starts ends, as the document runs
// it (the import manager's reload of the reports, announced like every run's end).
TEST_F(ReportsTabTest, ImportedReportsAndANewDisplayCurrencyShowWithoutAChangeOfType) {
    inStoreDo([&](const ManagedObjectContextPtr& c) {
        // Imports run for the accounts of the signed-in service account.
        auto owner = tvk_insertIntoContext<TVKTarvekAccount>(c);
        owner->setActive(true);
        std::dynamic_pointer_cast<TVKConnectAccount>(tvk_existingObjectWithId(c, account))->setTarvekAccount(owner);
        for (const auto& date : {pacificDay(2012, 1, 1), pacificDay(2013, 3, 7)}) {
            auto rate = tvk_insertIntoContext<TVKCurrencyExchangeRate>(c);
            rate->setCurrencyCode(QStringLiteral("EUR"));
            rate->setCurrencyIdentifier(2);
            rate->setDate(date);
            rate->setRateToUSD(dec("1.25"));
        }
    });
    QTemporaryDir sources;
    report_generator::Options options;
    options.firstDay = options.lastDay = QDate(2012, 1, 1);
    options.products = 1;
    options.countries = 1;
    options.density = 1.0;
    QString problem;
    chosenFiles = report_generator::writeDailySalesReports(sources.path(), options, &problem);
    ASSERT_EQ(chosenFiles.size(), 1) << problem.toStdString();

    ASSERT_EQ(tab->reportLabels().size(), 2);
    manager->importFromFilesWithSelectedAccount(account, false);
    ASSERT_TRUE(waitFor([&] { return tab->reportLabels().size() == 3; }, 20000))
        << tab->reportLabels().join('|').toStdString() << " reloads " << tab->reloadCount() << " running "
        << manager->downloadInProgress() << " stored "
        << inStore([&](const ManagedObjectContextPtr& c) {
               QStringList out;
               for (const auto& r : tvk_findInContext<TVKReport>(c, QString(), {}).value_or(QList<std::shared_ptr<TVKReport>>()))
                   out << r->type() + "/" + r->fileName() + "/" + (r->connectAccount() ? r->connectAccount()->name() : "-") +
                              "/" + QString::number(r->isStub());
               return out.join(',');
           }).toStdString();
    EXPECT_EQ(tab->selectedReportType(), "Daily");
    settle();
    EXPECT_EQ(tab->table()->model()->rowCount(), 2);  // the label shown stays the one chosen

    // The person picks Euro in the preferences: the code is stored, "CurrencyChanged"
    // posted, and the document reloads the reports.
    defaults->setValue(CurrencyConverter::kSelectedCurrencyKey, QStringLiteral("EUR"));
    platform::NotificationCenter::defaultCenter().post(CurrencyConverter::kCurrencyChangedNotification, nullptr);
    const int reloads = tab->reloadCount();
    manager->reloadReports();
    ASSERT_TRUE(waitFor([&] { return tab->reloadCount() > reloads && !manager->downloadInProgress(); }, 20000));
    settle();
    // 6.90 USD at 1.25 per euro.
    EXPECT_EQ(tab->revenueString(), "€5.52");
    EXPECT_EQ(cell(tab->table(), 0, 4), "€5.52");
    EXPECT_EQ(cell(tab->table(), 0, 3), "€0.55");
}

TEST_F(ReportsTabTest, OnlyItsOwnWindowsImportManagerReloadsIt) {
    // Another window's manager ends a run with new data: this tab stays as it is.
    const auto other = ImportManager::managerForDocument(document, ImportStepFactory::standard(ImportFilePresenters{}));
    const int reloads = tab->reloadCount();
    bool otherPosted = false;
    const auto heard = platform::NotificationCenter::defaultCenter().addObserver(
        KXProductDataUpdatedNotification, tvk_importRunSender(other.get()),
        [&](const platform::Notification&) { otherPosted = true; });
    other->reloadReports();
    ASSERT_TRUE(waitFor([&] { return otherPosted && !other->downloadInProgress(); }, 20000));
    QApplication::processEvents();
    EXPECT_EQ(tab->reloadCount(), reloads);

    // Its own manager's new data reloads it.
    manager->reloadReports();
    EXPECT_TRUE(waitFor([&] { return tab->reloadCount() > reloads && !manager->downloadInProgress(); }, 20000));
}

// Ctrl+C while the table has focus, and Copy in the table's menu, put the selected
// rows on the clipboard as tab-separated lines.
TEST_F(ReportsTabTest, CopyPutsTheSelectedRowsOnTheClipboardAsTabSeparatedText) {
    QWidget* view = tab->view();
    view->resize(900, 500);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    QTableView* table = tab->table();
    table->selectAll();
    table->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Alpha\tPaid\t10\t$0.69\t$6.90\tUnited States of America\n"
              "Alpha\tFree\t4\t\t\tGermany\n");

    table->clearSelection();
    table->selectRow(1);
    QAction* copy = nullptr;
    for (QAction* action : table->actions())
        if (action->text() == "Copy") copy = action;
    ASSERT_TRUE(copy);
    EXPECT_EQ(table->contextMenuPolicy(), Qt::ActionsContextMenu);
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Alpha\tFree\t4\t\t\tGermany\n");
}

}  // namespace

namespace {

// A store the tab cannot read (here a column gone, as a damaged file would lose it):
// the person is told, rather than shown an account without reports.
TEST_F(ReportsTabTest, AStoreThatCannotBeReadIsToldToThePerson) {
    services.alerts->answerNextWith(0);
    TVKReportViewController told(context, *defaults, store, ImportRunEvents(manager.get()), services.dataModel, services.alerts);
    told.view();
    told.setConnectAccount(inWindow<TVKConnectAccount>(account));
    settle();
    EXPECT_EQ(told.reportLabels().size(), 2);
    EXPECT_TRUE(services.alerts->recorded().isEmpty());

    module_test::refuse(document->storePath(), R"(ALTER TABLE "TVKReport" RENAME COLUMN "type" TO "kind")");
    told.reloadData();
    settle();
    EXPECT_TRUE(told.reportLabels().isEmpty());
    ASSERT_EQ(services.alerts->recorded().size(), 1);
    EXPECT_EQ(services.alerts->recorded().first().message, "The reports could not be read.");
    EXPECT_FALSE(services.alerts->recorded().first().information.isEmpty());
}

}  // namespace
