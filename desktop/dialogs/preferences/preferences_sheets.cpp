#include "desktop/dialogs/preferences/preferences_sheets.h"

#include "desktop/shell/authentication_dialog.h"
#include "desktop/support/file_panels.h"

#include "common/services/remote/remote_services.h"

#include "common/model/tvk_connect_account.h"

#include <QImageReader>
#include <QtDebug>

namespace {

class StandardSheets : public PreferencesSheets {
public:
    explicit StandardSheets(const AppServices& services)
        : m_presenter{services.showSheet, services.hideSheet},
          m_service(services.remotes ? services.remotes->service() : nullptr) {}

    void showCredentials(QWidget* window, const QString& accountName, const QString& userName,
                         const QString& password, CredentialsDone done) override {
        // A fresh sheet each time; it goes when it has answered.
        auto* sheet = new KXAuthenticationDialogController(m_presenter, m_service);
        sheet->showInWindow(window, accountName, userName, password,
                            [sheet, done](bool confirmed, const QString& typedUser, const QString& typedPassword) {
                                sheet->deleteLater();
                                if (done) done(confirmed, typedUser, typedPassword);
                            });
    }

    void showAddAccount(QWidget*, std::function<void(const platform::store::ObjectId&)> done) override {
        qWarning("Preferences: the add-account sheet is not available in this build.");
        if (done) done(platform::store::ObjectId());
    }

    void showRename(QWidget*, const std::shared_ptr<TVKConnectAccount>&,
                    std::function<void(bool, const QString&)> done) override {
        qWarning("Preferences: the rename sheet is not available in this build.");
        if (done) done(false, QString());
    }

    void chooseImageFile(QWidget*, std::function<void(const std::optional<QString>&)> done) override {
        QStringList extensions;
        for (const QByteArray& format : QImageReader::supportedImageFormats()) extensions << QString::fromLatin1(format);
        kxf_browseFilesWithExtensions(extensions, QStringLiteral("Choose an Icon"), false, QStringLiteral("Choose"),
                                      [done](const std::optional<QStringList>& paths) {
                                          if (!done) return;
                                          if (paths && !paths->isEmpty()) done(paths->first());
                                          else done(std::nullopt);
                                      });
    }

private:
    // Only what the sheets use: the document's services are not kept alive from here.
    DialogPresenter m_presenter;
    std::shared_ptr<TarvekService> m_service;
};

}  // namespace

std::shared_ptr<PreferencesSheets> makeStandardPreferencesSheets(const AppServices& services) {
    return std::make_shared<StandardSheets>(services);
}
