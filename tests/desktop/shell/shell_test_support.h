/*
 * SetUp builds the document first and takes its root context, then fills the one services
 * structure that each window receives. A test usually calls addAccount, which saves through to the
 * file and returns an id, and passes that id to openWindow. What the windows ask of the document
 * ends up in the command recorder, while modifier keys go through the process-wide keyboard state.
 * Services holds plain pointers to members of the fixture, so TearDown destroys the windows while
 * those members are still alive.
 */
#pragma once
// Account windows over a real document: a data folder in a temporary folder, its
// store and settings, the stand-in modules, and a recorder of the document commands
// the windows send.

#include "desktop/modules/placeholder/placeholder_module.h"
#include "desktop/shell/account_window_controller.h"
#include "desktop/shell/main_view_controller.h"
#include "desktop/support/keyboard_state.h"

#include "common/document/data_model.h"
#include "common/document/tvk_document.h"
#include "common/download_import/import_manager.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/user_defaults.h"
#include "platform/store/managed_object_context.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace shell_test {

using platform::store::ObjectId;

// Carries nothing out: a command only appends its name, so calls shows both which commands came
// and in what order. A test sets canAdd and canManage to choose the answers the windows get.
class CommandRecorder : public DocumentCommands {
public:
    void downloadAll() override { calls << QStringLiteral("downloadAll"); }
    void downloadReports() override { calls << QStringLiteral("downloadReports"); }
    void downloadRankings() override { calls << QStringLiteral("downloadRankings"); }
    void downloadReviews() override { calls << QStringLiteral("downloadReviews"); }
    // Keeps the arguments of the latest call only; a further call overwrites them.
    void setConnectAccountForWindow(const ObjectId& account, QWidget* window) override {
        calls << QStringLiteral("setConnectAccountForWindow");
        lastAccount = account;
        lastWindow = window;
    }
    void showAddAccountDialog() override { calls << QStringLiteral("showAddAccountDialog"); }
    void manageAccounts() override { calls << QStringLiteral("manageAccounts"); }
    bool canShowAddAccountDialog() const override { return canAdd; }
    bool canManageAccounts() const override { return canManage; }

    QStringList calls;
    ObjectId lastAccount;
    QWidget* lastWindow = nullptr;
    bool canAdd = true;
    bool canManage = true;
};

// The modifier keys held for the life of a scope.
class HeldKeys {
public:
    explicit HeldKeys(const KXModifierKeys& keys) { set(keys); }
    // Releases all four keys instead of restoring what was held before, so the end of an inner
    // scope also lets go of the keys of an outer one.
    ~HeldKeys() { set({}); }

private:
    static void set(const KXModifierKeys& keys) {
        // This state is shared by the whole process, so a key left down would still count in later
        // tests; the destructor prevents that.
        auto& state = KeyboardStateController::sharedKeyboardStateController();
        state.setCommandKeyIsDown(keys.command);
        state.setControlKeyIsDown(keys.control);
        state.setOptionKeyIsDown(keys.option);
        state.setShiftKeyIsDown(keys.shift);
    }
};

// Runs the event loop while it polls and returns as soon as the condition holds, or false after
// five seconds.
inline bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 5000); }

// A sheet's control found as a reader finds it, by its accessible name.
template <class W = QWidget>
W* childNamed(QWidget* root, const QString& name) {
    // Looks at descendants of the given type at any depth, not at root itself. The first match
    // wins, and null means there was none.
    for (W* w : root->findChildren<W*>())
        if (w->accessibleName() == name) return w;
    return nullptr;
}

// Types over the field's text, as a person would.
inline void retype(QLineEdit* edit, const QString& text) {
    // Works through key events because QLineEdit's setText does not emit textEdited. An empty text
    // just leaves the field cleared.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// Members are destroyed in reverse order: windows go first, then services, and the temporary
// folder last, after the document and the settings that have their files in it. Keep that order
// when adding a member.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, though TearDown still
        // runs.
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        document = std::make_shared<TVKDocument>(dir.filePath(QStringLiteral("Data.tarvek")), *defaults);
        root = document->managedObjectContext();
        ASSERT_TRUE(root);
        services.document = document;
        services.dataModel = std::make_shared<TVKDataModel>(root);
        services.defaults = defaults.get();
        services.commands = &commands;
        services.application = &application;
        services.modules = placeholderModuleFactories();
        services.importManager = ImportManager::managerForDocument(document, ImportStepFactory{});
    }

    // A notification of a run, as the windows' import manager posts it.
    void postAsManager(const QString& name, const QVariantMap& userInfo = {}) {
        // Posts under the sender derived from this fixture's import manager, so an observer that
        // listens for that sender alone receives it.
        platform::NotificationCenter::defaultCenter().post(name, tvk_importRunSender(services.importManager.get()), QVariant(),
                                                           userInfo);
    }
    void TearDown() override {
        windows.clear();
        // Lets events queued by the closing windows run while the document and services still
        // exist.
        QApplication::processEvents();
    }

    // Runs the block in a private child of the root and saves through to the file.
    template <class F>
    auto inStore(F&& block) {
        const ManagedObjectContextPtr child = tvk_backgroundThreadChildContext(root);
        // The result is created before the block runs, so the block must return a
        // default-constructible value and cannot return void.
        decltype(block(child)) result{};
        child->performAndWait([&] {
            result = block(child);
            platform::Error error;
            // Saving the child hands its changes to the root; the root's save below then writes
            // them to the file. In the other order the root would have nothing of the block to
            // write. A failed save is reported, but the result is still returned.
            EXPECT_TRUE(tvk_save(child, &error)) << error.debugString().toStdString();
        });
        root->performAndWait([&] {
            platform::Error error;
            EXPECT_TRUE(root->save(&error)) << error.debugString().toStdString();
        });
        return result;
    }

    // A connect account with that many products, under the active, signed-in service
    // account when asked.
    ObjectId addAccount(const QString& name, int products = 1, bool signedIn = true) {
        return inStore([&](const ManagedObjectContextPtr& context) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
            account->setName(name);
            for (int i = 0; i < products; ++i) {
                auto product = tvk_insertIntoContext<TVKProduct>(context);
                // arg applies to the literal alone, so a percent sign in the account's name is
                // left as it is. "Acme" with two products gives "Acme app 0" and "Acme app 1".
                product->setName(name + QStringLiteral(" app %1").arg(i));
                product->setConnectAccount(account);
            }
            if (signedIn) {
                // The service account is looked up first and made only when there is none, so
                // several signed-in accounts of one test share it.
                auto service = TVKTarvekAccount::sharedAccountForContext(context);
                if (!service) {
                    service = tvk_insertIntoContext<TVKTarvekAccount>(context);
                    service->setActive(true);
                    service->setEmail(QStringLiteral("seller@example.com"));
                    service->setCredentials(QByteArrayLiteral("7,abc;digest"));
                }
                account->setTarvekAccount(service);
            }
            platform::Error error;
            // An id taken before this would be temporary and replaced at the save; the returned
            // one has to name the account in other contexts afterwards.
            EXPECT_TRUE(context->obtainPermanentIds({account}, &error));
            return account->objectId();
        });
    }

    TVKAccountWindowController* openWindow(const ObjectId& account, const QString& persistentId = QString()) {
        // The fixture owns the controller, so the returned pointer is good until TearDown clears
        // the list.
        windows.push_back(std::make_unique<TVKAccountWindowController>(account, services));
        TVKAccountWindowController* controller = windows.back().get();
        if (!persistentId.isEmpty()) controller->setPersistentId(persistentId);
        controller->window()->show();
        return controller;
    }

    static PlaceholderModule* module(KXMainViewController* view, ModuleType type) {
        // Null when the view has no controller for the type or it is not a placeholder.
        return dynamic_cast<PlaceholderModule*>(view->viewControllerForModuleType(type));
    }

    QTemporaryDir dir;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<TVKDocument> document;
    ManagedObjectContextPtr root;
    CommandRecorder commands;
    ApplicationState application;
    AppServices services;
    std::vector<std::unique_ptr<TVKAccountWindowController>> windows;
};

}  // namespace shell_test
