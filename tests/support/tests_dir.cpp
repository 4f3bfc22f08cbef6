/*
 * Hands out the build's TARVEK_TESTS_DIR as a QString.
 */
#include "support/tests_dir.h"

namespace testing_support {

// The macro must expand to a string literal.
QString testsDir() { return QStringLiteral(TARVEK_TESTS_DIR); }

}  // namespace testing_support
