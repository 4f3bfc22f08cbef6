#pragma once
// The modules over a real document: a data folder in a temporary folder, its store,
// the data model that runs the screens' background loads, and a window's main-queue
// context that merges the root's saves as an account window's does.

#include "common/document/data_model.h"
#include "common/document/tvk_document.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "desktop/shell/alerts.h"
#include "desktop/shell/app_services.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include "support/store_file_sql.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

namespace module_test {

using platform::store::ObjectId;

inline bool waitFor(const std::function<bool()>& condition, int ms = 5000) { return QTest::qWaitFor(condition, ms); }

// Runs the SQL on the store file beside the running document: a trigger that makes
// the store refuse a change of one table, as a full disk or a damaged file would.
inline void refuse(const QString& storePath, const char* sql) { test_support::runOnStoreFile(storePath, sql); }

// How many times the alerts told a save refused for the reason "disk is full" (the
// reason refuse()'s triggers give).
inline int refusalsOf(const Alerts& alerts) {
    int count = 0;
    for (const Alert& alert : alerts.recorded())
        if (alert.message == "Your change could not be saved." && alert.information.contains("disk is full")) ++count;
    return count;
}

// Waits until every operation the data model started so far has ended, then lets the
// root's queue catch up on what they queued there: before the defaults or the
// document they read go. The data model runs one operation at a time in order, so a
// marker queued now runs after every earlier one.
inline void finishOperationsOf(TVKDataModel* dataModel, const ManagedObjectContextPtr& root) {
    if (dataModel) {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        auto token = dataModel->doWithManagedObjectContextOnThread(
            [ran](const TVKOperationState&, const ManagedObjectContextPtr&) { ran->store(true); });
        EXPECT_TRUE(waitFor([&] { return ran->load(); }, 60000)) << "a load never ended";
    }
    if (root) root->performAndWait([] {});
}

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        defaults->setValue(QStringLiteral("SelectedCurrency"), QStringLiteral("USD"));
        document = std::make_shared<TVKDocument>(dir.filePath(QStringLiteral("Data.tarvek")), *defaults);
        root = document->managedObjectContext();
        ASSERT_TRUE(root);
        context = document->mainQueueManagedObjectContext();
        mergeToken = context->mergeSavesOf(root);
        services.document = document;
        services.dataModel = std::make_shared<TVKDataModel>(root);
        services.defaults = defaults.get();
    }
    void TearDown() override {
        mergeToken = {};
        QApplication::processEvents();
    }
    // A load the test started may still run on the data model's queue, its converter
    // reading `defaults` and its context the document's store: these members must not
    // go before it ends. Here, not in TearDown: a derived fixture's modules go after
    // its TearDown and may start loads until then.
    // The store is closed before the folder goes, as the application closes it at its
    // end: a context still held elsewhere would close it later on its own thread and
    // delete the store's log while the folder is removed, which leaves the folder.
    ~ModuleTest() override {
        finishOperations();
        if (document) document->closeStore();
    }

    void finishOperations() { finishOperationsOf(services.dataModel.get(), root); }

    // Runs the block in a private child of the root and saves through to the file;
    // the window's context hears the save on a later main-queue turn.
    template <class F>
    auto inStore(F&& block) {
        const ManagedObjectContextPtr child = tvk_backgroundThreadChildContext(root);
        decltype(block(child)) result{};
        child->performAndWait([&] {
            result = block(child);
            platform::Error error;
            EXPECT_TRUE(tvk_save(child, &error)) << error.debugString().toStdString();
        });
        root->performAndWait([&] {
            platform::Error error;
            EXPECT_TRUE(root->save(&error)) << error.debugString().toStdString();
        });
        return result;
    }
    void inStoreDo(const std::function<void(const ManagedObjectContextPtr&)>& block) {
        inStore([&](const ManagedObjectContextPtr& c) {
            block(c);
            return 0;
        });
    }

    template <class T>
    std::shared_ptr<T> inWindow(const ObjectId& id) {
        return std::dynamic_pointer_cast<T>(tvk_existingObjectWithId(context, id));
    }

    // A product of the account with cached totals; in the block's context.
    static std::shared_ptr<TVKProduct> addProduct(const ManagedObjectContextPtr& c,
                                                  const std::shared_ptr<TVKConnectAccount>& account, const QString& name,
                                                  qint64 type = TVKProduct::kTypeIPhoneApp) {
        auto product = tvk_insertIntoContext<TVKProduct>(c);
        product->setName(name);
        product->setProductTypeIdentifier(type);
        product->setConnectAccount(account);
        auto totals = tvk_insertIntoContext<TVKProductTotals>(c);
        totals->setProduct(product);
        return product;
    }
    static ObjectId permanentId(const ManagedObjectContextPtr& c, const platform::store::ManagedObjectPtr& object) {
        platform::Error error;
        EXPECT_TRUE(c->obtainPermanentIds({object}, &error));
        return object->objectId();
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<TVKDocument> document;
    ManagedObjectContextPtr root, context;
    platform::NotificationCenter::Token mergeToken;
    AppServices services;
};

inline platform::Decimal dec(const char* text) { return platform::Decimal::fromString(std::string_view(text)); }

}  // namespace module_test
