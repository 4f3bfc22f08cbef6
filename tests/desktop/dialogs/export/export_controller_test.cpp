// The export sheet on real widgets over a real store: the groups that show and
// hide with the type (the sheet's height following), the alert when no product is
// ticked, an empty store, and exports that fail or are cancelled keeping the sheet
// open without claiming a file.
#include "desktop/dialogs/export/export_controller.h"

#include "common/download_import/steps_reports/report_store.h"
#include "common/framework/utilities/files/file_utils.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"
#include "support/model_store.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>

namespace {

// Shared by the whole file: a test makes at most one account in its store, so one fixed uuid
// cannot clash.
const QString kUUID = QStringLiteral("6F1C2B7A-93D4-4E55-8A0B-1C2D3E4F5A6B");

// Fixture that stands between the sheet and the user. A test sets savePath or folder to what the
// next panel should answer, calls exportSelected(), then reads proposed and alerts to see what was
// asked and said.
class ExportSheet : public testing_support::RealModelStore {
protected:
    ExportSheet() : RealModelStore(false) {}
    void SetUp() override {
        RealModelStore::SetUp();
        // The sheet works on this context while makeAccount saves in root, so an account passes
        // between them as an object id and not as a pointer.
        main = tvk_mainThreadChildContext(root);
        // Made up front because the controller and the ReportStore of the last test are given this
        // same path.
        QDir().mkpath(dir.filePath("data"));
    }
    // Inserts an active owner, one connect account and a product per name. The name doubles as the
    // Apple identifier, so two products need two names to differ in both.
    platform::store::ObjectId makeAccount(const QStringList& productNames) {
        return on(root, [&] {
            auto owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
            owner->setActive(true);
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName("Shop");
            account->setUuid(kUUID);
            account->setTarvekAccount(owner);
            for (const QString& name : productNames) {
                auto p = tvk_insertIntoContext<TVKProduct>(root);
                p->setName(name);
                p->setAppleIdentifier(name);
                p->setConnectAccount(account);
            }
            // Saved before the id is returned, so that the sheet's context finds a stored account.
            // EXPECT is used because ASSERT cannot leave a lambda that returns a value.
            platform::Error error;
            EXPECT_TRUE(root->save(&error)) << error.debugString().toStdString();
            return account->objectId();
        });
    }
    // The panel closures hold the fixture's this, so a sheet must not outlive the fixture; tests
    // keep it as a local. An empty id makes a sheet with no account behind it.
    std::unique_ptr<KXExportController> makeSheet(const platform::store::ObjectId& account) {
        ExportPanels panels;
        // Reads savePath when the panel is asked for, not when the sheet is made, so a test may
        // change the answer between exports. The answer comes before the call returns, which lets
        // tests check the outcome straight after exportSelected().
        panels.savePath = [this](QWidget*, const QString& name, const ExportPanels::Answer& answer) {
            proposed << name;
            answer(savePath);
        };
        // Folder titles land in the same list as proposed file names, in the order the panels were
        // asked for.
        panels.chooseFolder = [this](QWidget*, const QString& title, const ExportPanels::Answer& answer) {
            proposed << title;
            answer(folder);
        };
        panels.alert = [this](QWidget*, const QString& message, const QString&) { alerts << message; };
        return std::make_unique<KXExportController>(DialogPresenter{}, main, dir.filePath("data"), account, panels);
    }

    ManagedObjectContextPtr main;
    // Unset means the panel was cancelled, which is also the state a test starts in.
    std::optional<QString> savePath, folder;
    QStringList proposed, alerts;
};

TEST_F(ExportSheet, TheGroupsFollowTheTypeAndTheSheetItsGroups) {
    auto sheet = makeSheet(makeAccount({"Beta", "alpha"}));
    sheet->show();
    QDialog* window = sheet->window();
    const int spacing = window->layout()->spacing();
    // A hidden group gives back its own height and one layout gap, so both are counted. The sizes
    // are taken while the groups are still showing, before a type is chosen.
    const int dates = sheet->dateFilterGroup()->height() + spacing;
    const int products = sheet->productFilterGroup()->height() + spacing;
    // Proves that the group has a height of its own; with zero height the changes below would
    // measure nothing but gaps.
    ASSERT_GT(dates, spacing);
    ASSERT_GT(products, spacing);
    using C = KXExportController;
    // Each row is a switch and the window's expected growth. If dates were 90 and products 140,
    // Reviews to OriginalReports would give -230, Reviews to Rankings -140 and Rankings to the
    // archive -90, while the two original-report types differ by 0.
    const struct {
        int from, to, change;
        bool datesShown, productsShown;
    } cases[] = {
        {C::Reviews, C::OriginalReports, -(dates + products), false, false},
        {C::OriginalReports, C::Reviews, dates + products, true, true},
        {C::Reviews, C::Rankings, -products, true, false},
        {C::Rankings, C::OriginalReportsArchive, -dates, false, false},
        {C::OriginalReportsArchive, C::OriginalReports, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((C::exporterName(c.from) + " to " + C::exporterName(c.to)).toStdString());
        // Sets the starting type before measuring, so a row does not depend on where the previous
        // one ended.
        sheet->setSelectedExporterIndex(c.from);
        const int before = window->height();
        sheet->setSelectedExporterIndex(c.to);
        EXPECT_EQ(window->height() - before, c.change);
        // isHidden() tells whether the group itself was hidden, whatever the state of its parents,
        // which isVisible() would mix in.
        EXPECT_EQ(!sheet->dateFilterGroup()->isHidden(), c.datesShown);
        EXPECT_EQ(!sheet->productFilterGroup()->isHidden(), c.productsShown);
    }
    // The products by their shown name; none ticked.
    ASSERT_EQ(sheet->selectableProducts().size(), 2);
    // 'B' (0x42) comes before 'a' (0x61); an order that ignored case would put alpha first.
    EXPECT_EQ(sheet->selectableProducts()[0].name, "Beta");  // code-point order, as the list sorts
    EXPECT_FALSE(sheet->selectableProducts()[0].selected || sheet->selectableProducts()[1].selected);
}

TEST_F(ExportSheet, NothingTickedAlertsForEveryTextTypeAndTheSheetStays) {
    auto sheet = makeSheet(makeAccount({"App"}));
    sheet->show();
    // Makes the ticks count. The tests below leave this choice alone and reach the save panel with
    // nothing ticked.
    sheet->setExportAllProducts(false);
    // A usable path is ready on purpose: if the check for ticks were skipped, the export would
    // succeed and lastExportWritten() would show it.
    savePath = dir.filePath("out.txt");
    for (const int type : {KXExportController::Rankings, KXExportController::Reviews}) {
        // Emptied per type, so that each one has to raise its own alert, exactly once.
        alerts.clear();
        sheet->setSelectedExporterIndex(type);
        sheet->exportSelected();
        EXPECT_FALSE(sheet->lastExportWritten());
        EXPECT_EQ(alerts, QStringList{"Please select a product to export."});
        EXPECT_TRUE(sheet->showing());
    }
    EXPECT_TRUE(proposed.isEmpty());  // no save panel before a product is ticked
    // The loop left Reviews selected, so this single tick is the only thing that changes between
    // the refused export and the one that goes through and closes the sheet.
    sheet->setProductSelected(0, true);
    sheet->exportSelected();
    EXPECT_TRUE(sheet->lastExportWritten());
    EXPECT_EQ(proposed, QStringList{"Reviews.txt"});
    EXPECT_FALSE(sheet->showing());
}

TEST_F(ExportSheet, AnEmptyStoreHasNoDatesNorProductsAndExportsTheTitleLine) {
    // No account is made, so the sheet gets an empty id and has to come up without dates or
    // products instead of failing.
    auto sheet = makeSheet({});
    EXPECT_TRUE(sheet->startDate().isNull());
    EXPECT_TRUE(sheet->endDate().isNull());
    EXPECT_TRUE(sheet->selectableProducts().isEmpty());
    sheet->show();
    sheet->setSelectedExporterIndex(KXExportController::Rankings);
    savePath = dir.filePath("Rankings.txt");
    sheet->exportSelected();
    ASSERT_TRUE(sheet->lastExportWritten());
    QFile file(*savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Seven tab-separated column names with no line break after them. The title line is not
    // counted as a row, hence the 0 below.
    EXPECT_EQ(file.readAll(), "Product\tType\tCategory\tSale Type\tStore\tDate\tRank");
    EXPECT_EQ(sheet->lastRows(), 0);
}

TEST_F(ExportSheet, ACancelledPanelOrAFailedWriteKeepsTheSheetOpen) {
    const auto account = makeAccount({"App"});
    // Puts one report in the data folder, so that a count of 0 files further down does not come
    // from having nothing to export.
    ReportStore store(dir.filePath("data"));
    ASSERT_TRUE(on(root, [&] {
        // The lookup returns the general object type, hence the cast; it runs on root, where the
        // account was saved.
        auto a = std::dynamic_pointer_cast<TVKConnectAccount>(root->existingObjectWithId(account));
        return store.addReport("report", "S_D_85000000_20130115.txt", a, false);
    }));
    // A path below a regular file cannot be created by any user, whereas a write-protected folder
    // would not stop an administrator.
    const QString blocked = dir.filePath("blocked");  // a file where a folder must be
    ASSERT_TRUE(KXFileUtils::createFileAtPath(blocked, QByteArray("x")));
    auto sheet = makeSheet(account);
    sheet->show();
    // The two optionals are the panels' answers. Unset for the panel in question means cancelled
    // and must stay silent; an answer leading into blocked must fail with one alert.
    const struct {
        int type;
        std::optional<QString> save, folder;
        bool alerted;
    } cases[] = {
        {KXExportController::Rankings, std::nullopt, std::nullopt, false},
        {KXExportController::Rankings, blocked + "/Rankings.txt", std::nullopt, true},
        {KXExportController::OriginalReports, std::nullopt, std::nullopt, false},
        {KXExportController::OriginalReports, std::nullopt, blocked, true},
        {KXExportController::OriginalReportsArchive, std::nullopt, blocked, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(KXExportController::exporterName(c.type).toStdString() + (c.alerted ? " failing" : " cancelled"));
        alerts.clear();
        // The panels read these at the moment of the export, so one sheet serves all the rows and
        // also shows that it can be used again after a failure.
        savePath = c.save;
        folder = c.folder;
        sheet->setSelectedExporterIndex(c.type);
        sheet->exportSelected();
        EXPECT_FALSE(sheet->lastExportWritten());
        EXPECT_TRUE(sheet->showing());
        EXPECT_EQ(alerts.size(), c.alerted ? 1 : 0);
        EXPECT_EQ(sheet->lastOutcome().files, 0);
    }
    // The failed exports must not have replaced the file with a folder of that name.
    EXPECT_TRUE(QFileInfo(blocked).isFile());
    // The folder panel's title names the application.
    EXPECT_TRUE(proposed.contains(QCoreApplication::applicationName() + ": Choose Export Directory"));
}

}  // namespace
