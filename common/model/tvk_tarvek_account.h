#pragma once
// The TVKTarvekAccount entity class: the user's account with the maker's service. Its
// stored values are read and set through the generated TVKTarvekAccountBase.
//
// The password is never stored in the object store: it lives in the keychain under
// the service kPasswordService and the account's e-mail.

#include "common/model/entities/tvk_tarvek_account_base.h"

namespace platform::store {
class ManagedObjectContext;
}

class TVKTarvekAccount : public TVKTarvekAccountBase {
public:
    static inline const QString kPasswordService = QStringLiteral("TarvekWebServices");

    // The context's active service account ("active == YES"); null when none is active.
    static std::shared_ptr<TVKTarvekAccount> sharedAccountForContext(
        const std::shared_ptr<platform::store::ManagedObjectContext>& context);

    // The stored password of the account's e-mail; null when there is none, no
    // e-mail, or the keychain fails (logged: "TVKTarvekAccount couldn't get password.
    // Error: …").
    QString tarvekPassword() const;
    // Stores the password (null as the empty text) under the e-mail, replacing the
    // stored one, then sets email. When the keychain refuses, the failure is logged
    // ("TVKTarvekAccount couldn't store password. Error: …"), answered as false with
    // the error, and email stays as it was. An empty e-mail stores nothing.
    bool storeEmail(const QString& email, const QString& password, platform::Error* error = nullptr);

protected:
    TVKTarvekAccount() = default;
};
