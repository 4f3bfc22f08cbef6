#pragma once
// A keychain that keeps its items in memory, for tests. Thread-safe. It can be
// told to refuse changes or to fail reads, so that callers' error paths can be
// tested; a refused change leaves every item as it was.

#include "platform/keychain/keychain.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {

class MemoryKeychain : public Keychain {
public:
    std::optional<QString> readPassword(const QString& service, const QString& account, Error* error = nullptr) override;
    bool storePassword(const QString& service, const QString& account, const QString& password, Error* error = nullptr) override;
    bool deletePassword(const QString& service, const QString& account, Error* error = nullptr) override;

    // While set, store and delete fail with kRefused and change nothing.
    void setRefusesWrites(bool refuses);
    // While set, reads fail with kAccessDenied, as a locked keyring does.
    void setFailsReads(bool fails);
    // The number of items held.
    int count() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<QString, QString>, QString> m_items;  // (service, account) -> password
    bool m_refusesWrites = false;
    bool m_failsReads = false;
};

}  // namespace platform
