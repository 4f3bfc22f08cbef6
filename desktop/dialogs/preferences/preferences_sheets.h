#pragma once
// The sheets and pickers the accounts tab of the preferences opens, behind one
// interface so the tab does not depend on how each is made. Every done callback is
// called once, on the main thread, after its sheet ended. Main thread.

#include "desktop/shell/app_services.h"

#include "platform/store/object_id.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TVKConnectAccount;

class PreferencesSheets {
public:
    virtual ~PreferencesSheets() = default;

    // The store-portal credentials sheet, prefilled; confirmed with the typed values.
    using CredentialsDone = std::function<void(bool confirmed, const QString& userName, const QString& password)>;
    virtual void showCredentials(QWidget* window, const QString& accountName, const QString& userName, const QString& password,
                                 CredentialsDone done) = 0;
    // The add-account sheet; the new account's id, or a null id when none was added.
    virtual void showAddAccount(QWidget* window, std::function<void(const platform::store::ObjectId&)> done) = 0;
    // The rename sheet (it tells the service itself), opening with the proposed name
    // (the account's own when empty); success with the new name.
    virtual void showRename(QWidget* window, const std::shared_ptr<TVKConnectAccount>& account, const QString& proposedName,
                            std::function<void(bool success, const QString& name)> done) = 0;
    // An image file for an account's icon; none when cancelled.
    virtual void chooseImageFile(QWidget* window, std::function<void(const std::optional<QString>&)> done) = 0;
};

// The application's sheets: the credentials, add-account and rename sheets through
// the services' sheet functions (none: on the given window), and the open panel for
// pictures. accountAdded runs after the add-account sheet made an account, with the
// window the sheet was on (the document shows the account there and downloads it).
using AccountAddedHook = std::function<void(const platform::store::ObjectId& account, QWidget* window)>;
std::shared_ptr<PreferencesSheets> makeStandardPreferencesSheets(const AppServices& services, AccountAddedHook accountAdded = {});
