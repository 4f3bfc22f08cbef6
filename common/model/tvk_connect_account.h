#pragma once
// The TVKConnectAccount entity class: one store vendor account. Its stored values are
// read and set through the generated TVKConnectAccountBase.
//
// The portal password is never stored in the object store: it lives in the keychain
// under the service kPasswordService and the account's uuid.

#include "common/model/entities/tvk_connect_account_base.h"

class TVKConnectAccount : public TVKConnectAccountBase {
public:
    static inline const QString kPasswordService = QStringLiteral("TarvekReportDownloader");

    // The keychain account name of the password: the account's uuid.
    QString passwordStoreUsername() const;
    // The stored password; null when there is none or the keychain fails (logged:
    // "TVKConnectAccount couldn't get password. Error: …").
    QString password() const;
    // storeUsername with the current userName.
    bool setPassword(const QString& password, platform::Error* error = nullptr);
    // Stores the password (null as the empty text), replacing the stored one, then
    // takes the user name when it differs. When the keychain refuses, the failure is
    // logged ("TVKConnectAccount couldn't store password. Error: …"), answered as
    // false with the error, and neither the password nor the user name changes. An
    // account without uuid has no keychain item and cannot store one.
    bool storeUsername(const QString& userName, const QString& password, platform::Error* error = nullptr);

protected:
    TVKConnectAccount() = default;
    // A new account gets its own uuid (its name comes from the model's default).
    void awakeFromInsert() override;
};
