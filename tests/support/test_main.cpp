// Shared entry point of every test executable: a QApplication on the offscreen
// platform, with HOME, the XDG folders and the runtime folder pointing into one
// private temporary folder, so no test reads or writes the user's own files.
#include "platform/keychain/keychain.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/store/managed_object_context.h"

#include "support/private_folders.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QTemporaryDir root(QDir::tempPath() + "/tarvek-test-XXXXXX");
    if (!root.isValid()) {
        std::fprintf(stderr, "cannot create the temporary test folder\n");
        return 2;
    }
    testing_support::usePrivateFolders(root.path());

    // The "user's locale" of the tests is US English unless a test says otherwise.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarvek");
    QApplication::setOrganizationName("Tarvek");

    // Unit tests never reach the user's real keyring; the keychain's own tests
    // install the Secret Service keychain themselves.
    platform::Keychain::setShared(std::make_shared<platform::MemoryKeychain>());

    // A store context used off its queue stops the run, whatever the build.
    platform::store::ManagedObjectContext::setConfinementViolationsFatal(true);

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
