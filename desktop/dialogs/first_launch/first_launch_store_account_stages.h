#pragma once
// The first-launch stages that link the store accounts with the service account: the
// accounts already in the store (stage 2), the sync with the service (stage 3, one
// credentials sheet at a time, Retry after a failure) and a new store account (stage 4,
// skipped when the service account has some). Owned by the window's controller, which
// it drives through its public face. Main thread.

#include "desktop/dialogs/first_launch/connect_account_sync.h"

#include <QObject>

class KXAuthenticationDialogController;
class QWidget;
class TVKFirstLaunchWindowController;

class FirstLaunchStoreAccountStages : public QObject {
public:
    explicit FirstLaunchStoreAccountStages(TVKFirstLaunchWindowController& window);

    // Stage 2: the list of the accounts already here; moves on without any (null).
    QWidget* setupPreviousAccounts();

    // Stage 3: the progress page; the sync starts once it is on screen, or with Retry.
    QWidget* setupSync();
    void sync();

    // Stage 4: the form; moves on when the service account has store accounts (null).
    QWidget* setupAddAccount();
    // The form as its setup leaves it, whatever the accounts (the screen gallery).
    QWidget* previewAddAccount();
    void addAccount();

private:
    void syncFailed();
    void askCredentialsOnSheet(const QVariantMap& entry, ConnectAccountSync::Answer answer);

    TVKFirstLaunchWindowController& m_window;
    ConnectAccountSync* m_sync = nullptr;
    KXAuthenticationDialogController* m_credentialsSheet = nullptr;
};
