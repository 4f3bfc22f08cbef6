#pragma once
// A test that runs its own executable again as a child, for one case by filter.
// The child gets this process's environment without GoogleTest's sharding: under a
// sharded run (ctest) the child's one case would belong to the first shard only,
// and the children of the other shards would run nothing at all.

#include <QProcessEnvironment>

namespace testing_support {

inline QProcessEnvironment childTestEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    environment.remove(QStringLiteral("GTEST_SHARD_STATUS_FILE"));
    return environment;
}

}  // namespace testing_support
