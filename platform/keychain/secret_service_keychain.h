#pragma once
// The keychain of the desktop session: the Secret Service (the user's keyring)
// reached over D-Bus through qtkeychain.
//
// Passwords go to the keyring or nowhere: there is no plain-text fallback, so
// when no keyring can be reached (no D-Bus session, no keyring service, a
// locked keyring that cannot prompt) an operation fails with an error. A
// locked item that could not be unlocked is reported as kAccessDenied, not as
// a missing item (read) or a removed one (delete).
//
// Threads: every operation runs on one private thread with a GLib-backed event
// loop, which the library's asynchronous calls need; the caller waits for the
// answer, at most `timeout`. Calls are safe from the main thread and from any
// other thread, with or without an event loop. When the time-out passes the
// caller gets kTimedOut; the operation itself cannot be cancelled and may still
// complete later (an unlock prompt left open, say), so a timed-out store may yet
// have stored its password.

#include "platform/keychain/keychain.h"

#include <chrono>

namespace platform {

class SecretServiceKeychain : public Keychain {
public:
    explicit SecretServiceKeychain(std::chrono::milliseconds timeout = std::chrono::minutes(2));

    std::optional<QString> readPassword(const QString& service, const QString& account, Error* error = nullptr) override;
    bool storePassword(const QString& service, const QString& account, const QString& password, Error* error = nullptr) override;
    bool deletePassword(const QString& service, const QString& account, Error* error = nullptr) override;

private:
    std::chrono::milliseconds m_timeout;
};

}  // namespace platform
