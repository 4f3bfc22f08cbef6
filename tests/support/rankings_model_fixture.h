#pragma once
// A store of the application's model in a temporary folder, with its root context and
// one private-queue child, for the tests of the ranking, review and message entities.

#include "support/model_store.h"

namespace rankings_fixture {

class ModelStore : public testing_support::RealModelStore {
protected:
    // Saves the child and then the root, so the rows reach the file.
    void saveThrough() { saveAll(); }
};

}  // namespace rankings_fixture
