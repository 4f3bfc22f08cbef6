#pragma once
// The tests' source folder, where the fixture files live. A function rather than the
// build's definition, so that only one source carries this machine's path and every
// other test source compiles the same in any clone (and shares the compiler cache).

#include <QString>

namespace testing_support {

QString testsDir();

}  // namespace testing_support
