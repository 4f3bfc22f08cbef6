#pragma once
// Generic passwords kept by a password store, one per (service name, account
// name) pair.
//
// Every call is synchronous and may be made from any thread: the main thread,
// a serial or concurrent queue, or a plain thread with no event loop at all.
// An implementation never needs the calling thread's event loop, so a caller
// cannot deadlock it by blocking (SecretServiceKeychain runs its work on a
// private thread and waits for it with a time-out).
//
// A failure is returned to the caller as an Error in kErrorDomain (written to
// `error` when given). Implementations never log, and their errors never
// carry a password.

#include "platform/foundation/error.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform {

class Keychain {
public:
    static inline const QString kErrorDomain = QStringLiteral("TarvekKeychainErrorDomain");
    // The service name of a failed operation, in the error's user info.
    static inline const QString kServiceKey = QStringLiteral("KeychainService");

    enum ErrorCode : qint64 {
        kFailed = 1,  // the store answered with an error
        kAccessDenied = 2,  // the keyring is locked, or access was refused
        kNoKeyring = 3,  // no password store could be reached
        kTimedOut = 4,  // no answer within the time allowed
        kRefused = 5,  // the store refuses every change (a MemoryKeychain told to)
    };

    virtual ~Keychain() = default;

    // The password stored for (service, account); none when there is no such
    // item (which is no error) or when reading fails (then `error` says why).
    // A stored empty password reads back as an empty, non-null text.
    virtual std::optional<QString> readPassword(const QString& service, const QString& account, Error* error = nullptr) = 0;
    // Stores `password` for (service, account), replacing an existing item in
    // one step: on failure the previous password, if any, is still there. A
    // null password is stored as the empty text.
    virtual bool storePassword(const QString& service, const QString& account, const QString& password,
                               Error* error = nullptr) = 0;
    // Removes the item; removing an item that does not exist succeeds.
    virtual bool deletePassword(const QString& service, const QString& account, Error* error = nullptr) = 0;

    // The process-wide keychain: the Secret Service one unless a test has set
    // another. Holding the returned pointer keeps it alive across setShared().
    static std::shared_ptr<Keychain> shared();
    // Replaces the process-wide keychain; null goes back to the default.
    static void setShared(std::shared_ptr<Keychain> keychain);
};

}  // namespace platform
