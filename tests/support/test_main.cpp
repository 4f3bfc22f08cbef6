// Shared entry point of every test executable: a QApplication on the offscreen
// platform, with HOME, the XDG folders and the runtime folder pointing into one
// private temporary folder, so no test reads or writes the user's own files.
#include "desktop/kit/theme/font_stand_ins.h"
#include "platform/foundation/log_lines.h"
#include "platform/keychain/keychain.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/store/managed_object_context.h"

#include "support/private_folders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Pixel tests measure text drawn in the theme's faces: a face that resolves to another
// family than the one installed for it would fail them in ways far from the cause.
bool themeFacesResolveToTheirStandIns() {
    bool ok = true;
    for (const TVKFontStandIn& entry : kTVKFontStandIns) {
        const QString face = QString::fromLatin1(entry.face);
        const QString expected = QString::fromLatin1(entry.standIns.front());
        QStringList standIns;
        for (const char* family : entry.standIns)
            if (family) standIns.append(QString::fromLatin1(family));
        QFont::insertSubstitutions(face, standIns);
        QString found = QFontInfo(QFont(face)).family();
        // Qt names the foundry after the family when two foundries offer it: "Nimbus Sans [urw]".
        if (const qsizetype bracket = found.indexOf(QLatin1String(" [")); bracket > 0) found.truncate(bracket);
        if (found != expected) {
            std::fprintf(stderr,
                         "The font face \"%s\" resolves to \"%s\", not to \"%s\": install the package %s "
                         "(scripts/install-deps does).\n",
                         entry.face, qPrintable(found), qPrintable(expected), entry.package);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // As the application's: a test feeding megabytes of junk logs its lines cut.
    const platform::LogLineLimit logLineLimit;

    // A death test's child (the executable run anew by GoogleTest) dies without
    // cleaning up: it works inside its parent's private folder, temporary files
    // included, which the parent removes at its end.
    const QString parentRoot = qEnvironmentVariable("TARVEK_TEST_ROOT");
    const bool deathTestChild = !parentRoot.isEmpty() && std::any_of(argv + 1, argv + argc, [](const char* arg) {
        return std::strncmp(arg, "--gtest_internal_run_death_test", 31) == 0;
    });
    std::optional<QTemporaryDir> root;
    if (deathTestChild) {
        const QString temporary = parentRoot + "/tmp";
        QDir().mkpath(temporary);
        ::setenv("TMPDIR", QFile::encodeName(temporary).constData(), 1);
    } else {
        // A test's child run of this executable may end with _Exit (the ending it tests)
        // and leave its folder: inside the parent's, the parent removes it at its end.
        root.emplace((parentRoot.isEmpty() ? QDir::tempPath() : parentRoot) + "/tarvek-test-XXXXXX");
        if (!root->isValid()) {
            std::fprintf(stderr, "cannot create the temporary test folder\n");
            return 2;
        }
        testing_support::usePrivateFolders(root->path());
    }

    // The "user's locale" of the tests is US English unless a test says otherwise.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    int result = 0;
    {
        QApplication app(argc, argv);
        QApplication::setApplicationName("Tarvek");
        QApplication::setOrganizationName("Tarvek");
        if (!themeFacesResolveToTheirStandIns()) return 2;

        // Unit tests never reach the user's real keyring; the keychain's own tests
        // install the Secret Service keychain themselves.
        platform::Keychain::setShared(std::make_shared<platform::MemoryKeychain>());

        // A store context used off its queue stops the run, whatever the build.
        platform::store::ManagedObjectContext::setConfinementViolationsFatal(true);

        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (root) root->remove();
    // A child run that tests the process's own ending asks for the whole of it.
    if (!qEnvironmentVariableIsEmpty("TARVEK_TEST_STATIC_EXIT")) return result;
    // As the application does: a store queue still finishing a read a test left behind
    // must not meet static objects already destroyed, so the process ends without them.
    std::fflush(nullptr);
    std::_Exit(result);
}
