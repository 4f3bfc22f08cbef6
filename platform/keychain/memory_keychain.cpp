/*
 * Keeps passwords in memory, keyed by service and account, with two switches that make reads or
 * changes fail the way a keyring might. The methods hold m_mutex for their whole run, so calls
 * from several threads take effect one after another. A refused call returns before it touches the
 * items.
 */
#include "platform/keychain/memory_keychain.h"

namespace platform {

namespace {

Error makeError(Keychain::ErrorCode code, const QString& service, const QString& description, const QString& reason) {
    Error error = Error::make(Keychain::kErrorDomain, code, description, reason);
    // Lets a caller read from the user info which service failed; the password is never passed in
    // here.
    error.userInfo().insert(Keychain::kServiceKey, service);
    return error;
}

}  // namespace

std::optional<QString> MemoryKeychain::readPassword(const QString& service, const QString& account, Error* error) {
    std::lock_guard lock(m_mutex);
    if (m_failsReads) {
        setError(error, makeError(kAccessDenied, service, QStringLiteral("The password could not be read from the keyring."),
                                  QStringLiteral("The keyring refused access.")));
        return std::nullopt;
    }
    // Cleared before the lookup, so a missing item gives nullopt with an empty error, which tells
    // it from a refused read.
    setError(error, Error());
    const auto it = m_items.find({service, account});
    if (it == m_items.end()) return std::nullopt;
    return it->second;
}

bool MemoryKeychain::storePassword(const QString& service, const QString& account, const QString& password, Error* error) {
    std::lock_guard lock(m_mutex);
    if (m_refusesWrites) {
        setError(error, makeError(kRefused, service, QStringLiteral("The password could not be stored in the keyring."),
                                  QStringLiteral("The keyring refused the change.")));
        return false;
    }
    setError(error, Error());
    // Inserts or overwrites, so a pair has at most one password.
    m_items[{service, account}] = password.isNull() ? QLatin1String("") : password;
    return true;
}

bool MemoryKeychain::deletePassword(const QString& service, const QString& account, Error* error) {
    std::lock_guard lock(m_mutex);
    if (m_refusesWrites) {
        setError(error, makeError(kRefused, service, QStringLiteral("The password could not be removed from the keyring."),
                                  QStringLiteral("The keyring refused the change.")));
        return false;
    }
    setError(error, Error());
    // Erasing a pair that is not there does nothing, so the call still succeeds.
    m_items.erase({service, account});
    return true;
}

void MemoryKeychain::setRefusesWrites(bool refuses) {
    std::lock_guard lock(m_mutex);
    m_refusesWrites = refuses;
}

void MemoryKeychain::setFailsReads(bool fails) {
    std::lock_guard lock(m_mutex);
    m_failsReads = fails;
}

int MemoryKeychain::count() const {
    std::lock_guard lock(m_mutex);
    return int(m_items.size());
}

// Leaves both failure switches as they are.
void MemoryKeychain::clear() {
    std::lock_guard lock(m_mutex);
    m_items.clear();
}

}  // namespace platform
