#pragma once
// The check every download command passes: the service account is signed in and
// its password still good (asked of the service), the connect accounts whose
// credentials the service no longer takes are asked for on the main window, and a
// signed-out person is shown the sign-in sheet. Only then does the command run.
// Also keeps, for the automatic downloads, whether the service account is signed in.
// Owned by the document; main thread.

#include "platform/foundation/error.h"

#include "common/model/managed_object_extensions.h"

#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class KXAuthenticationDialogController;
class RemoteServices;
class TVKDocument;
struct AppServices;
class QWidget;

class SignInGate : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The window the sheets go on (the main account window's); may be null.
        std::function<QWidget*()> mainWindow;
        // The sign-in sheet. done: signed in (NO: cancelled, the command is dropped),
        // and as the account active before. Null: a signed-out command is dropped with
        // a log line and a notice on the service account.
        std::function<void(QWidget* window, std::function<void(bool signedIn, bool sameAccount)> done)> showLogIn;
        // An alert made from an error (the check could not reach the service).
        std::function<void(const platform::Error& error)> presentError;
        // Signed in as another service account: the windows follow it.
        std::function<void()> serviceAccountChanged;
    };

    // The document's store and message log, and its services (the sheets, the alerts);
    // both outlive the gate. The remotes may be null (no service: never signed in).
    SignInGate(TVKDocument& document, AppServices& services, std::shared_ptr<const RemoteServices> remotes, Hooks hooks,
               QObject* parent = nullptr);
    ~SignInGate() override;

    // Runs the command once the check passed; a refused or cancelled check drops it.
    void checkAuthorizationAndCall(std::function<void()> command);
    // The service's answer alone: signed in with a good password, the connect
    // accounts it knows, and the transport's error when it could not be asked.
    void checkAuthorizationWithoutUI(
        std::function<void(bool success, const QVariantList& connectAccounts, const platform::Error& error)> callback);
    void verifyConnectAccounts(const QVariantList& accounts, std::function<void()> command);
    void loginToTarvekServiceWithCallback(std::function<void()> command);

    // Whether the active service account is signed in, without a fetch on the main
    // thread: read once, then told by the root whenever a service account changes.
    bool signedIn();
    void setSignedIn(bool signedIn) { m_signedIn = signedIn; }

private:
    void noteOnServiceAccount(const platform::Error& error);

    TVKDocument& m_document;
    AppServices& m_services;
    std::shared_ptr<const RemoteServices> m_remotes;
    Hooks m_hooks;
    // The credentials sheets, made on first use and kept.
    std::shared_ptr<KXAuthenticationDialogController> m_authenticationController;
    // The accounts being asked for live in it: kept until their command ran.
    ManagedObjectContextPtr m_dialogContext;
    std::optional<bool> m_signedIn;
};
