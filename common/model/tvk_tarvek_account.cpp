#include "common/model/tvk_tarvek_account.h"

#include "common/model/managed_object_extensions.h"
#include "platform/keychain/keychain.h"

std::shared_ptr<TVKTarvekAccount> TVKTarvekAccount::sharedAccountForContext(const ManagedObjectContextPtr& context) {
    if (!context) return nullptr;
    return tvk_findFirstInContext<TVKTarvekAccount>(context, QStringLiteral("active == YES"), {});
}

QString TVKTarvekAccount::tarvekPassword() const {
    const QString account = email();
    if (account.isEmpty()) return QString();
    platform::Error error;
    const auto password = platform::Keychain::shared()->readPassword(kPasswordService, account, &error);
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
        stored = platform::Keychain::shared()->storePassword(kPasswordService, newEmail,
                                                             password.isNull() ? QStringLiteral("") : password, &failure);
    }
    if (!stored) {
        qWarning("TVKTarvekAccount couldn't store password. Error: %s", qPrintable(failure.debugString()));
        platform::setError(error, failure);
        return false;
    }
    return setEmail(newEmail, error);
}
