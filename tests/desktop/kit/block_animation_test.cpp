// The block animation: a quarter second eased in and out, ending on exactly 1.
#include "desktop/kit/block_animation.h"

#include "support/manual_clock.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// Runs the animation on a manual clock and records what its callback receives: values that ease
// from near 0 up to exactly 1, followed by one call to the end handler. Stopping early ends both
// kinds of call. The curve itself is checked separately through the static easing function.
TEST(BlockAnimation, EasesOverAQuarterSecondAndEndsOnOne) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    QList<float> steps;
    int ended = 0;
    // The lambdas hold references, so the list and counter are declared first and outlive the
    // animation.
    TVKBlockAnimation animation([&](float p) { steps << p; });
    animation.setDidEnd([&] { ++ended; });
    EXPECT_EQ(animation.duration(), 0.25);
    animation.start();
    clock.advance(0.125);
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_LT(steps.first(), 0.01f);  // slow at first
    EXPECT_GT(steps.last(), 0.2f);  // just short of half way in time: a little less in value
    EXPECT_LT(steps.last(), 0.5f);
    EXPECT_TRUE(animation.isAnimating());
    // Goes to 0.325 seconds, past the end, so the last step must be set to 1 and not run over.
    clock.advance(0.2);
    EXPECT_EQ(steps.last(), 1.0f);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(animation.isAnimating());
    for (qsizetype i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i], steps[i - 1]);
}

TEST(BlockAnimation, StoppedItNeitherStepsNorEnds) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    int calls = 0;
    int ended = 0;
    TVKBlockAnimation animation([&](float) { ++calls; });
    animation.setDidEnd([&] { ++ended; });
    animation.start();
    // Stops a fifth of the way through, while more ticks are still to come.
    clock.advance(0.05);
    animation.stop();
    const int before = calls;
    clock.advance(1.0);
    EXPECT_EQ(calls, before);
    EXPECT_EQ(ended, 0);
}

TEST(BlockAnimation, CubicEaseInOut) {
    struct Case {
        float p;
        float value;
    } cases[] = {{0, 0}, {0.25f, 6.25f}, {0.5f, 50}, {0.75f, 93.75f}, {1, 100}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(TVKBlockAnimation::easeInOut(c.p, 100), c.value) << c.p;
}

}  // namespace
