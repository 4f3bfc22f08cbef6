// Colour strategy: each base colour once, then paler variants, then hue turns of
// 1/16, and the starting colour again once everything is used.
#include "desktop/graphs/color_strategy.h"

#include <gtest/gtest.h>

namespace {

QColor hsv(double h, double s, double v, double a = 1) {
    return QColor::fromHsvF(float(h), float(s), float(v), float(a)).toRgb();
}

double hueOf(const QColor& c) { return c.toHsv().hsvHueF(); }
double saturationOf(const QColor& c) { return c.toHsv().hsvSaturationF(); }

}  // namespace

TEST(ColorStrategy, DerivesPalerVariantsThenTurnsTheHue) {
    const QColor start = hsv(0.1, 0.9, 0.8);
    TVKColorStrategy strategy({start});
    EXPECT_EQ(strategy.reserveNextColorWithStartingColor(start), start);

    struct Step {
        double hue, saturation;
    };
    // A paler step takes 0.2 off the saturation: 0.9, 0.7, 0.5, 0.3. Instead of going on to 0.1,
    // the hue then turns by 0.0625 and the saturation starts again at 0.9, so hue 0.1 becomes
    // 0.1625 and later 0.225.
    const Step expected[] = {{0.1, 0.7},    {0.1, 0.5},    {0.1, 0.3},    {0.1625, 0.9},
                             {0.1625, 0.7}, {0.1625, 0.5}, {0.1625, 0.3}, {0.225, 0.9}};
    for (const Step& step : expected) {
        const QColor c = strategy.reserveNextColorWithStartingColor(start);
        SCOPED_TRACE(testing::Message() << step.hue << " " << step.saturation);
        EXPECT_NEAR(hueOf(c), step.hue, 0.002);
        EXPECT_NEAR(saturationOf(c), step.saturation, 0.002);
        EXPECT_NEAR(c.valueF(), 0.8, 0.002);
    }
}

TEST(ColorStrategy, LowSaturationTurnsTheHueAtOnceAndEndsWithTheStartingColour) {
    // One paler step from a saturation of 0.4 would leave 0.2, so no variant is given and the
    // second colour already has the hue 0.3 + 0.0625 = 0.3625.
    const QColor start = hsv(0.3, 0.4, 0.6);
    TVKColorStrategy strategy({});
    EXPECT_EQ(strategy.reserveNextColorWithStartingColor(start), start);
    const QColor second = strategy.reserveNextColorWithStartingColor(start);
    EXPECT_NEAR(hueOf(second), 0.3625, 0.002);
    EXPECT_NEAR(saturationOf(second), 0.4, 0.002);
    // Turns 2 to 15 are new; the 16th is the start's hue again, then nothing is left.
    QList<QColor> seen{start, second};
    // The hue wraps on the way: turn 12 would be 0.3 + 0.75 = 1.05, which is the hue 0.05.
    for (int i = 0; i < 14; ++i) {
        const QColor c = strategy.reserveNextColorWithStartingColor(start);
        EXPECT_FALSE(seen.contains(c)) << i;
        seen.append(c);
    }
    strategy.reserveNextColorWithStartingColor(start);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(strategy.reserveNextColorWithStartingColor(start), start);
}

TEST(ColorStrategy, ReservesListColoursInOrder) {
    const QColor a = hsv(0.0, 0.8, 0.8), b = hsv(0.5, 0.8, 0.8);
    TVKColorStrategy strategy({a, b});
    EXPECT_EQ(strategy.nextColor(), a);
    EXPECT_EQ(strategy.nextColor(), a);  // asking reserves nothing
    EXPECT_EQ(strategy.reserveNextColor(), a);
    EXPECT_EQ(strategy.reserveNextColorWithStartingColor(b), b);
    EXPECT_FALSE(strategy.nextColor().isValid());
    // With both list colours reserved, nextColor() says so with an invalid colour, while
    // reserveNextColor() falls back to the first list colour, on repeated calls too.
    EXPECT_EQ(strategy.reserveNextColor(), a);
    EXPECT_EQ(strategy.reserveNextColor(), a);
}

TEST(ColorStrategy, EmptyListGivesNoColour) {
    TVKColorStrategy strategy({});
    // Without a first colour to fall back on, reserving gives an invalid colour as well.
    EXPECT_FALSE(strategy.nextColor().isValid());
    EXPECT_FALSE(strategy.reserveNextColor().isValid());
    EXPECT_TRUE(strategy.oppositeColorStrategy().colorList().isEmpty());
}

TEST(ColorStrategy, OppositeStrategyTurnsHuesHalfACircleWithFullAlpha) {
    EXPECT_DOUBLE_EQ(TVKColorStrategy::oppositeHue(0.75), 0.25);
    // Half a turn is added and only a sum above 1 wraps: 0.75 gives 1.25 and so 0.25, while 0.5
    // gives exactly 1.0 and stays there.
    EXPECT_DOUBLE_EQ(TVKColorStrategy::oppositeHue(0.5), 1.0);
    EXPECT_DOUBLE_EQ(TVKColorStrategy::oppositeHue(0.1), 0.6);

    TVKColorStrategy strategy({hsv(0.75, 0.6, 0.7, 0.5), hsv(0.1, 0.5, 0.9)});
    strategy.reserveNextColor();
    TVKColorStrategy opposite = strategy.oppositeColorStrategy();
    ASSERT_EQ(opposite.colorList().size(), 2);
    EXPECT_NEAR(hueOf(opposite.colorList()[0]), 0.25, 0.002);
    EXPECT_NEAR(saturationOf(opposite.colorList()[0]), 0.6, 0.002);
    EXPECT_DOUBLE_EQ(opposite.colorList()[0].alphaF(), 1.0);
    EXPECT_NEAR(hueOf(opposite.colorList()[1]), 0.6, 0.002);
    EXPECT_EQ(opposite.nextColor(), opposite.colorList()[0]);  // no reservation carried over
}
