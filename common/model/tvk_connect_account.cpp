#include "common/model/tvk_connect_account.h"

#include "common/framework/utilities/string_extensions.h"
#include "platform/keychain/keychain.h"

void TVKConnectAccount::awakeFromInsert() {
    TVKConnectAccountBase::awakeFromInsert();
    setUuid(kxf_stringWithUUID());
}

QString TVKConnectAccount::passwordStoreUsername() const { return uuid(); }

QString TVKConnectAccount::password() const {
    const QString account = passwordStoreUsername();
    if (account.isEmpty()) return QString();
    platform::Error error;
    const auto password = platform::Keychain::shared()->readPassword(kPasswordService, account, &error);
    if (!error.isNull()) qWarning("TVKConnectAccount couldn't get password. Error: %s", qPrintable(error.debugString()));
    return password.value_or(QString());
}

bool TVKConnectAccount::setPassword(const QString& password, platform::Error* error) {
    return storeUsername(userName(), password, error);
}

bool TVKConnectAccount::storeUsername(const QString& newUserName, const QString& password, platform::Error* error) {
    const QString account = passwordStoreUsername();
    platform::Error failure;
    bool stored = false;
    if (account.isEmpty()) {
        // Every account without uuid would share one keychain item.
        failure = platform::Error::make(platform::Keychain::kErrorDomain, platform::Keychain::kFailed,
                                        QStringLiteral("The account has no uuid to keep its password under."));
    } else {
        stored = platform::Keychain::shared()->storePassword(kPasswordService, account,
                                                             password.isNull() ? QStringLiteral("") : password, &failure);
    }
    if (!stored) {
        qWarning("TVKConnectAccount couldn't store password. Error: %s", qPrintable(failure.debugString()));
        platform::setError(error, failure);
        return false;
    }
    const QString current = userName();
    if (newUserName != current && (!newUserName.isNull() || !current.isNull())) return setUserName(newUserName, error);
    return true;
}
