#pragma once
// A store of the application's model in a temporary folder, with its root and a
// private child context, for tests of the entity classes' behaviour.

#include "common/model/entities/entity_classes.h"
#include "support/model_store.h"
#include "support/test_helpers.h"

namespace products_fixture {

using testing_support::on;

using ModelStore = testing_support::RealModelStore;

}  // namespace products_fixture
