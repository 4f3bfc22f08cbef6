/*
 * Holds the process-wide keychain in one slot behind a mutex; shared() fills an empty slot with a
 * SecretServiceKeychain, and setShared() swaps its content.
 */
#include "platform/keychain/keychain.h"

#include "platform/keychain/secret_service_keychain.h"

#include <mutex>

namespace platform {

namespace {

std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Keychain>& sharedSlot() {
    static std::shared_ptr<Keychain> keychain;
    return keychain;
}

}  // namespace

std::shared_ptr<Keychain> Keychain::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    // Also applies after setShared(nullptr), which empties the slot.
    if (!slot) slot = std::make_shared<SecretServiceKeychain>();
    return slot;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
    std::lock_guard lock(sharedMutex());
    sharedSlot() = std::move(keychain);
}

}  // namespace platform
