#pragma once
// Waits that fail the GoogleTest test when the condition never comes true. (Qt Test's
// QTRY_ macros record their failure where GoogleTest does not look, so a wait that
// timed out would let the test go on and pass.)

#include <QTest>
#include <gtest/gtest.h>

#define ASSERT_SOON_WITHIN(condition, ms) \
    ASSERT_TRUE(QTest::qWaitFor([&]() -> bool { return bool(condition); }, ms)) << "never came true: " #condition
#define ASSERT_SOON(condition) ASSERT_SOON_WITHIN(condition, 5000)
