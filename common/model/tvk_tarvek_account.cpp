/*
 * Manages the service account through sign-in, activation and sign-out, and records its failures
 * as notices. Credentials and e-mail are fields of the stored object, while the password goes to
 * the keychain with the e-mail as its key, so the two must change together. A sign-in stores the
 * credentials and saves, but activation and e-mail are separate calls, and loggedIn needs all
 * three. Announcements travel through the context queues to the main queue, so observers hear of a
 * change after the call has returned.
 */
#include "common/model/tvk_tarvek_account.h"

#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_user_notification.h"
#include "platform/foundation/date.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/notification_center.h"
#include "platform/keychain/keychain.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

ManagedObjectContextPtr contextOf(const TVKTarvekAccount& account) {
    // The shared pointer keeps the context alive while the caller works with it. An account
    // outside any context gives null, which callers must handle.
    auto* context = account.context();
    return context ? context->shared_from_this() : nullptr;
}

// The server's reasons as one line of text.
QString describe(const QJsonValue& value) {
    // Compact JSON has no line breaks, so the result fits in a one-line message and equal errors
    // give equal text.
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isString()) return value.toString();
    if (value.isNull() || value.isUndefined()) return QStringLiteral("(null)");
    return value.toVariant().toString();
}

}  // namespace

std::shared_ptr<TVKTarvekAccount> TVKTarvekAccount::sharedAccountForContext(const ManagedObjectContextPtr& context) {
    if (!context) return nullptr;
    return tvk_findFirstInContext<TVKTarvekAccount>(context, QStringLiteral("active == YES"), {});
}

std::shared_ptr<TVKTarvekAccount> TVKTarvekAccount::sharedAccountForContext(const ManagedObjectContextPtr& context,
                                                                            const QString& credentials, const QString& digest) {
    if (!context) return nullptr;
    // For credentials "T1,abc" the lookup uses "T1". value(0) gives a null text instead of failing
    // if the list were empty.
    const QString tarvekId = credentials.split(QLatin1Char(',')).value(0);
    auto account = tvk_findFirstInContext<TVKTarvekAccount>(context, QStringLiteral("tarvekId == %@"), {tarvekId});
    if (!account) {
        account = tvk_insertIntoContext<TVKTarvekAccount>(context);
        // The permanent id is obtained before the save, so an id taken from the new account stays
        // valid across it.
        tvk_obtainPermanentIdsForObjects(context, {account});
    }
    // Runs for a found account too, so a repeated sign-in replaces its old credentials.
    account->storeCredentials(credentials, digest);
    // An account the store refused is no account to sign in with.
    if (!tvk_saveWithParentOrLog(context)) return nullptr;
    return account;
}

void TVKTarvekAccount::storeCredentials(const QString& credentials, const QString& digest) {
    // "T1,abc" with digest "d9" is kept as "T1,abc;d9", and tarvekId becomes "T1".
    const QString stored = credentials + QLatin1Char(';') + digest;
    if (credentials.isEmpty()) qWarning("Tarvek credentials appear to be invalid or credentials format has changed.");
    else setTarvekId(credentials.split(QLatin1Char(',')).first());
    setCredentials(stored.toUtf8());
}

QString TVKTarvekAccount::tarvekPassword() const {
    const QString account = email();
    if (account.isEmpty()) return QString();
    platform::Error error;
    const auto password = platform::Keychain::shared()->readPassword(kPasswordService, account, &error);
    // A failed read is only logged; the caller gets the same null text as for a password that
    // isn't there.
    if (!error.isNull()) qWarning("TVKTarvekAccount couldn't get password. Error: %s", qPrintable(error.debugString()));
    return password.value_or(QString());
}

bool TVKTarvekAccount::storeEmail(const QString& newEmail, const QString& password, platform::Error* error) {
    platform::Error failure;
    bool stored = false;
    if (newEmail.isEmpty()) {
        // No keychain item is shared by accounts without an e-mail.
        failure = platform::Error::make(platform::Keychain::kErrorDomain, platform::Keychain::kFailed,
                                        QStringLiteral("There is no e-mail to keep the password under."));
    } else {
        // The keychain is written before the e-mail changes, so a refusal leaves the account as it
        // was. A null password is turned into an empty one here.
        stored = platform::Keychain::shared()->storePassword(kPasswordService, newEmail,
                                                             password.isNull() ? QStringLiteral("") : password, &failure);
    }
    if (!stored) {
        qWarning("TVKTarvekAccount couldn't store password. Error: %s", qPrintable(failure.debugString()));
        platform::setError(error, failure);
        return false;
    }
    // false can also come from this setter, and by then the password is already stored under the
    // new e-mail.
    return setEmail(newEmail, error);
}

bool TVKTarvekAccount::loggedIn() const { return !email().isEmpty() && !credentials().isEmpty() && active(); }

void TVKTarvekAccount::logout(const Save& save) {
    // The address is read before it is cleared, since it is the key under which the password gets
    // overwritten. The result of storeEmail isn't used: signing out goes on even when the keychain
    // refuses.
    const QString current = email();
    if (!current.isEmpty()) storeEmail(current, QString());
    setEmail(QString());
    if (auto context = contextOf(*this)) {
        if (save) save(context);
        else tvk_saveWithParentOrLog(context);
    }
    // Comes after the save, because the announcement relies on the saved change having been queued
    // ahead of it.
    sendAccountChangedNotification();
}

void TVKTarvekAccount::makeActive() {
    auto context = contextOf(*this);
    if (!context) {
        setActive(true);
        return;
    }
    const auto all = tvk_findInContext<TVKTarvekAccount>(context, QString(), {});
    // Writes only to other accounts that are active, leaving those already inactive untouched.
    for (const auto& account : all.value_or(QList<std::shared_ptr<TVKTarvekAccount>>{}))
        if (account.get() != this && account->active()) account->setActive(false);
    setActive(true);
}

void TVKTarvekAccount::sendAccountChangedNotification() {
    auto context = contextOf(*this);
    // Id and address are taken now, on the account's queue, so the later blocks don't read the
    // account from another thread. The sender is passed on as a bare address and isn't
    // dereferenced here.
    const platform::store::ObjectId id = objectId();
    const void* sender = this;
    auto post = [id, sender] {
        platform::DispatchQueue::main().async([id, sender] {
            platform::NotificationCenter::defaultCenter().post(
                platform::Notification{TVKActiveAccountChangedNotification, QVariant::fromValue(id), sender, {}});
        });
    };
    if (!context) {
        post();
        return;
    }
    // A context without a parent uses its own queue for the first hop. From there the block moves
    // on to the main queue, so work queued earlier gets its turn first.
    const auto& queueOwner = context->parent() ? context->parent() : context;
    queueOwner->queue().async(post);
}

QString TVKTarvekAccount::connectionErrorKind() { return QCoreApplication::translate("TVKTarvekAccount", "Connection Error"); }

QString TVKTarvekAccount::serverErrorKind() { return QCoreApplication::translate("TVKTarvekAccount", "Server Error"); }

void TVKTarvekAccount::noteError(const platform::Error& error, const QJsonValue& serverErrors) {
    // A transport error takes precedence: when both arguments carry something, the server's errors
    // are left out.
    const bool transport = !error.isNull();
    const QString kind = transport ? connectionErrorKind() : serverErrorKind();
    const QString message = transport ? error.localizedDescription() : describe(serverErrors);
    auto context = contextOf(*this);
    if (!context) return;
    const auto now = platform::Date::now();
    // Kind and message together identify a notice, so the same timeout three times in a row leaves
    // one notice with the latest time. A different message creates a new one.
    if (auto existing = tvk_findFirstInContext<TVKUserNotification>(context, QStringLiteral("errorType == %@ and message == %@"),
                                                                    {kind, message})) {
        existing->setClientDate(now);
        return;
    }
    auto notice = tvk_insertIntoContext<TVKUserNotification>(context);
    // shared_from_this returns a pointer to a base type, hence the cast; the object is known to be
    // this class.
    notice->setTarvekAccount(std::static_pointer_cast<TVKTarvekAccount>(shared_from_this()));
    notice->setErrorType(kind);
    notice->setMessage(message);
    notice->setSeverity(1);
    notice->setClientDate(now);
}
