#pragma once
// The TVKTarvekAccount entity class: the user's account with the maker's service. Its
// stored values are read and set through the generated TVKTarvekAccountBase.
//
// The password is never stored in the object store: it lives in the keychain under
// the service kPasswordService and the account's e-mail.
//
// Every method runs on the queue of the account's context, except
// sendAccountChangedNotification's post, which always comes on the main queue.

#include "common/model/entities/tvk_tarvek_account_base.h"

#include <QJsonValue>

#include <functional>
#include <memory>

namespace platform::store {
class ManagedObjectContext;
}

// Posted on the main queue with the newly active (or signed-out) account as the object.
inline const QString TVKActiveAccountChangedNotification = QStringLiteral("TVKActiveAccountChangedNotification");

class TVKTarvekAccount : public TVKTarvekAccountBase {
public:
    static inline const QString kPasswordService = QStringLiteral("TarvekWebServices");
    // How a caller keeps a change; a screen's tells the person when it is refused.
    using Save = std::function<void(const std::shared_ptr<platform::store::ManagedObjectContext>& context)>;

    // The context's active service account ("active == YES"); null when none is active.
    static std::shared_ptr<TVKTarvekAccount> sharedAccountForContext(
        const std::shared_ptr<platform::store::ManagedObjectContext>& context);
    // The account of a sign-in or sign-up answer: the one whose tarvekId is the first
    // field of the credentials, or a new one (with a permanent id at once). Stores the
    // credentials and saves the context with its parent; a save that fails is logged
    // and answers null.
    static std::shared_ptr<TVKTarvekAccount> sharedAccountForContext(
        const std::shared_ptr<platform::store::ManagedObjectContext>& context, const QString& credentials, const QString& digest);

    // tarvekId from the first comma-separated field of the credentials (kept, and the
    // format logged as changed, when there is none); credentials as "<credentials>;<digest>".
    void storeCredentials(const QString& credentials, const QString& digest);

    // The stored password of the account's e-mail; null when there is none, no
    // e-mail, or the keychain fails (logged: "TVKTarvekAccount couldn't get password.
    // Error: …").
    QString tarvekPassword() const;
    // Stores the password (null as the empty text) under the e-mail, replacing the
    // stored one, then sets email. When the keychain refuses, the failure is logged
    // ("TVKTarvekAccount couldn't store password. Error: …"), answered as false with
    // the error, and email stays as it was: an account never looks signed in without
    // a readable password. An empty e-mail stores nothing.
    bool storeEmail(const QString& email, const QString& password, platform::Error* error = nullptr);

    // An e-mail and credentials are set and the account is the active one.
    bool loggedIn() const;
    // Leaves the empty password under the e-mail, clears the e-mail, saves (through
    // save, else with the parent, a failure logged) and announces the change.
    // Credentials and active stay.
    void logout(const Save& save = {});
    // Active on this account, inactive on every other of its context; neither saves
    // nor announces.
    void makeActive();
    // Posts TVKActiveAccountChangedNotification on the main queue, after a pass
    // through the parent context's queue so that a save just handed to the parent
    // is in before observers fetch.
    void sendAccountChangedNotification();

    // Records a failure as a notice of the account: a "Connection Error" with the
    // error's description when there is an error, otherwise a "Server Error" with
    // the server's errors written out. A notice of the same kind and message only
    // has its time refreshed. Nothing is saved here.
    void noteError(const platform::Error& error, const QJsonValue& serverErrors);

    // The kinds of recorded failures, as shown.
    static QString connectionErrorKind();
    static QString serverErrorKind();

protected:
    TVKTarvekAccount() = default;
};
