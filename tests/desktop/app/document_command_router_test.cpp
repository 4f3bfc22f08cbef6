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

using Command = DocumentCommandRouter::Command;

TEST(DocumentCommandRouter, NothingButANewWindowRunsDuringADownloadAndTheEndDateFollowsTheMainWindow) {
    QTemporaryDir dir;
    platform::UserDefaults defaults(dir.filePath("defaults"));
    TVKDocument document(dir.filePath("Data.tarvek"), defaults);
    ApplicationState application;
    AppServices services;
    services.application = &application;
    AccountWindowRegistry windows(document, defaults);
    SignInGate gate(document, services, nullptr, {});
    DocumentCommandRouter router({&document, &services, nullptr, nullptr, &gate, &windows, {}});
    app_test::FakeWindow* main = nullptr;
    windows.setWindowFactory([&](const platform::store::ObjectId& account) {
        auto window = std::make_unique<app_test::FakeWindow>(account);
        main = window.get();
        return window;
    });

    const Command downloads[] = {Command::DownloadAll,
                                 Command::DownloadReports,
                                 Command::DownloadRankings,
                                 Command::DownloadReviews,
                                 Command::ImportDataFromFiles,
                                 Command::ReloadReports,
                                 Command::UpdateIconsAndCategories,
                                 Command::ShowExportDialog,
                                 Command::BackupReports,
                                 Command::ManageAccounts,
                                 Command::SetVendorIds,
                                 Command::ShowAddAccountDialog};
    for (const bool downloading : {false, true}) {
        SCOPED_TRACE(downloading ? "downloading" : "idle");
        application.setDownloadInProgress(downloading);
        for (const Command command : downloads) EXPECT_EQ(router.validateCommand(command), !downloading) << int(command);
        EXPECT_TRUE(router.validateCommand(Command::CreateAccountWindow));
    }

    EXPECT_FALSE(router.validateCommand(Command::SetEndDateToToday));  // no window
    windows.createWindowForAccountId({}, {});
    ASSERT_TRUE(main);
    EXPECT_FALSE(router.validateCommand(Command::SetEndDateToToday));
    main->endDate = true;
    EXPECT_TRUE(router.validateCommand(Command::SetEndDateToToday));
}

}  // namespace
