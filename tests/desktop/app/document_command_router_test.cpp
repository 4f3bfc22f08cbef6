// The document's commands standing alone over a real store, with windows that are
// not drawn: which commands can run while the application downloads and which follow
// the main window.
#include "desktop/app/document_command_router.h"

#include "desktop/app/account_window_registry.h"
#include "desktop/app/sign_in_gate.h"

#include "fake_account_window.h"

#include "common/document/tvk_document.h"

#include "platform/foundation/user_defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Commands are only validated, never run, which is why the router can be built with null
// collaborators and empty callbacks.
TEST(DocumentCommandRouter, NothingButANewWindowRunsDuringADownloadAndTheEndDateFollowsTheMainWindow) {
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("defaults"));
    TVKDocument document(dir.filePath("Data.tarvek"), defaults);
    ApplicationState application;
    AppServices services;
    // The router gets the download state through the services, so this must be the same object
    // whose flag the loop below switches.
    services.application = &application;
    AccountWindowRegistry windows(document, defaults);
    SignInGate gate(document, services, nullptr, {});
    DocumentCommandRouter router({&document, &services, nullptr, nullptr, &gate, &windows, {}});
    app_test::FakeWindow* main = nullptr;
    windows.setWindowFactory([&](const platform::store::ObjectId& account) {
        auto window = std::make_unique<app_test::FakeWindow>(account);
        // The registry receives ownership of the window; this raw pointer only lets the test
        // change the fake later, while the registry still holds it.
        main = window.get();
        return window;
    });

    const char* const downloads[] = {
        "downloadAll:",   "downloadReports:",          "downloadRankings:", "downloadReviews:", "importDataFromFiles:",
        "reloadReports:", "updateIconsAndCategories:", "showExportDialog:", "backupReports:",   "manageAccounts:",
        "setVendorIds:",  "showAddAccountDialog:"};
    for (const bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "downloading" : "idle");
        application.setDownloadInProgress(downloading);
        // Idle expects true for each command, downloading expects false. The loop ends on
        // downloading, so the end-date checks below run with a download in progress and show that
        // it does not block that command.
        for (const char* command : downloads) EXPECT_EQ(router.validateCommand(command), !downloading) << command;
        EXPECT_TRUE(router.validateCommand("createAccountWindow:"));
    }

    EXPECT_FALSE(router.validateCommand("setEndDateToToday:"));  // no window
    windows.createWindowForAccountId({}, {});
    ASSERT_TRUE(main);
    // Having a window is not enough: the answer is the window's own, and it changes as soon as the
    // fake's flag does, with no new registration.
    EXPECT_FALSE(router.validateCommand("setEndDateToToday:"));
    main->endDate = true;
    EXPECT_TRUE(router.validateCommand("setEndDateToToday:"));
}

}  // namespace
