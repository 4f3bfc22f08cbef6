// The Analysis tab as the application builds it: inside the Details module over the
// services the application's document hands its windows (not a test's own), so what
// the tab reaches through them (the root context for events, the document's settings
// for the date choices) is what a person gets.
#include "desktop/app/tarvek_document.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/modules/analysis/events_section.h"
#include "desktop/modules/analysis/analysis_tab.h"
#include "desktop/modules/details/details_module.h"

#include "common/document/document_settings.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/product_group.h"

#include "platform/foundation/key_value_coding.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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

    // Opens the data folder as the application does, with one account and one app.
    void open(const QString& name) {
        close();
        TarvekDocument::Environment environment;
        environment.defaults = defaults.get();
        document = TarvekDocument::create(dir.filePath(name), environment);
        ASSERT_TRUE(document);
        root = document->managedObjectContext();
        root->performAndWait([&] {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(root);
            account->setName(QStringLiteral("Studio"));
            auto product = tvk_insertIntoContext<TVKProduct>(root);
            product->setName(QStringLiteral("Alpha"));
            product->setProductTypeIdentifier(TVKProduct::kTypeIPhoneApp);
            product->setAppleIdentifier(QStringLiteral("400000001"));
            product->setConnectAccount(account);
            tvk_insertIntoContext<TVKProductTotals>(root)->setProduct(product);
            platform::Error error;
            ASSERT_TRUE(root->obtainPermanentIds({account, product}, &error));
            ASSERT_TRUE(root->save(&error)) << error.debugString().toStdString();
            accountId = account->objectId();
            productId = product->objectId();
        });
        window = document->mainQueueManagedObjectContext();
        mergeToken = window->mergeSavesOf(root);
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
    // Clicks the Analysis tab's preset button of that title.
    void choosePreset(const QString& title) {
        QAbstractButton* preset = nullptr;
        for (QAbstractButton* button : analysis->presetButtons())
            if (button->text() == title) preset = button;
        ASSERT_TRUE(preset) << title.toStdString();
        preset->click();
        QApplication::processEvents();
    }
    void close() {
        module.reset();
        mergeToken = {};
        window.reset();
        root.reset();
        document.reset();
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<TarvekDocument> document;
    ManagedObjectContextPtr root, window;
    platform::NotificationCenter::Token mergeToken;
    std::unique_ptr<TVKDetailsModule> module;
    KXProductDashboardViewController* analysis = nullptr;
    ObjectId accountId, productId;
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
