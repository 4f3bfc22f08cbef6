#pragma once
// A store of the application's model in a temporary folder, with its root context
// and a private-queue child to work in, and a memory keychain for the test.

#include "platform/keychain/memory_keychain.h"
#include "support/model_store.h"

namespace groups_fixture {

using testing_support::on;

class ModelStore : public testing_support::RealModelStore {
protected:
    void SetUp() override {
        previousKeychain = platform::Keychain::shared();
        keychain = std::make_shared<platform::MemoryKeychain>();
        platform::Keychain::setShared(keychain);
        RealModelStore::SetUp();
    }
    void TearDown() override {
        RealModelStore::TearDown();
        platform::Keychain::setShared(previousKeychain);
    }

    std::shared_ptr<platform::MemoryKeychain> keychain;
    std::shared_ptr<platform::Keychain> previousKeychain;
};

// Collects the log lines written while it lives.
using LogCapture = testing_support::CapturedLog;

}  // namespace groups_fixture
