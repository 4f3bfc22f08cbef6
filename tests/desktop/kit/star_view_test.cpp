// The star rating: how many stars are filled for a rating, where the pictures go in
// each style, the well; and the summary box's rows, measures and height.
#include "desktop/kit/star_view.h"
#include "shelf/desktop/kit/summary_box.h"

#include "kit_test_support.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

bool isGold(const QColor& c) { return c.red() > 180 && c.green() > 140 && c.blue() < 120; }

// What each star place shows at its left and right quarter: 'F' full, 'H' half, 'E' empty.
QString starsShown(const QImage& image, double firstX, double side, double spacing, double midY) {
    QString shown;
    for (int i = 0; i < 5; ++i) {
        const double x = firstX + i * (side + spacing);
        const bool left = isGold(kit_test::at(image, x + side * 0.3, midY));
        const bool right = isGold(kit_test::at(image, x + side * 0.7, midY));
        shown += left && right ? 'F' : left ? 'H' : right ? '?' : 'E';
    }
    return shown;
}

TEST(StarView, FillsStarsForTheRatingInBothStyles) {
    struct Case {
        double rating;
        const char* normal;
    };
    const Case cases[] = {{0, "EEEEE"},    {0.2, "EEEEE"},  {0.25, "HEEEE"}, {1, "FEEEE"}, {3.5, "FFFHE"},
                          {3.74, "FFFHE"}, {3.75, "FFFFE"}, {5, "FFFFF"},    {9, "FFFFF"}};
    for (const bool light : {false, true}) {
        for (const Case& c : cases) {
            TVKStarView view;
            view.resize(90, 20);
            view.setLightStyle(light);
            view.setNumberOfStars(c.rating);
            const double side = light ? 11 : 14;
            // Not centred, the first star sits at the spacing: the normal pictures stand
            // 1 apart, the light ones 2.
            const double spacing = light ? 2 : 1;
            EXPECT_DOUBLE_EQ(view.spacing(), spacing);
            const QImage image = kit_test::render(&view);
            EXPECT_EQ(starsShown(image, spacing, side, spacing, 10 + side * 0.1), QString::fromLatin1(c.normal))
                << "rating " << c.rating << (light ? " light" : " normal");
        }
    }
}

TEST(StarView, AFreshViewShowsFiveEmptyStars) {
    TVKStarView view;
    view.resize(90, 20);
    EXPECT_EQ(view.numberOfStars(), 0);
    const QImage image = kit_test::render(&view);
    EXPECT_EQ(starsShown(image, 1, 14, 1, 11.4), QStringLiteral("EEEEE"));
    // Empty stars are outlines: their middle stays the background, their edge is drawn.
    EXPECT_TRUE(kit_test::near(kit_test::at(image, 1 + 7, 11), Qt::white, 10));
}

TEST(StarView, TheWellIsABlackRoundedBandWithTheStarsCentred) {
    TVKStarView view;
    view.resize(100, 16);
    view.setStarWell(true);
    view.setNumberOfStars(2);
    const QImage image = kit_test::render(&view);
    // Corner radius 8: the very corner stays the background, the middle of each end is black.
    EXPECT_TRUE(kit_test::near(kit_test::at(image, 0.5, 0.5), Qt::white, 30));
    EXPECT_TRUE(kit_test::near(kit_test::at(image, 99.5, 15.5), Qt::white, 30));
    EXPECT_TRUE(kit_test::near(kit_test::at(image, 1, 8), Qt::black, 10));
    EXPECT_TRUE(kit_test::near(kit_test::at(image, 50, 0.5), Qt::black, 10));
    // Five 14-point stars 1 apart take 74 points, centred: from 13 to 87.
    EXPECT_EQ(starsShown(image, 13, 14, 1, 8 + 1.4), QStringLiteral("FFEEE"));
    EXPECT_TRUE(kit_test::near(kit_test::at(image, 11, 8), Qt::black, 10));
    EXPECT_TRUE(kit_test::near(kit_test::at(image, 89, 8), Qt::black, 10));
}

TEST(StarView, DrawsAtAnySizeDownToNothing) {
    for (const QSize size : {QSize(0, 0), QSize(1, 0), QSize(0, 1), QSize(3, 3)}) {
        TVKStarView view;
        view.resize(size);
        view.setStarWell(true);
        view.setNumberOfStars(4);
        kit_test::render(&view);
    }
}

// The runs of device-pixel columns that show gold anywhere, as [first, last] pairs.
QList<std::pair<int, int>> goldColumns(const QImage& image) {
    QList<std::pair<int, int>> runs;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        bool gold = false;
        for (int y = 0; y < image.height() && !gold; ++y) gold = isGold(image.pixelColor(x, y));
        if (gold && !inRun) runs.append({x, x});
        else if (gold) runs.last().second = x;
        inRun = gold;
    }
    return runs;
}

// Five stars stand apart inside the view whatever its style and size: each whole
// (as wide as the others), none touching the next, the first and last not cut by the
// view's edges; a half star shows its gold half.
TEST(StarView, StarsStandApartInsideTheView) {
    struct Case {
        bool light;
        bool well;
        QSize size;
    } cases[] = {
        {false, false, QSize(76, 18)}, {true, false, QSize(70, 16)},
        {false, true, QSize(90, 16)},  {false, false, QSize(50, 18)},  // too narrow for the pictures: the stars shrink
        {true, false, QSize(70, 8)},  // too low: likewise
    };
    for (const Case& c : cases) {
        for (const double ratio : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << (c.light ? "light " : "normal ") << (c.well ? "well " : "") << c.size.width()
                                            << "x" << c.size.height() << " at " << ratio);
            TVKStarView view;
            view.resize(c.size);
            view.setLightStyle(c.light);
            view.setStarWell(c.well);
            view.setNumberOfStars(5);
            const QList<std::pair<int, int>> runs = goldColumns(kit_test::render(&view, ratio));
            ASSERT_EQ(runs.size(), 5);
            const int width = runs.first().second - runs.first().first;
            EXPECT_GT(runs.first().first, 0);
            EXPECT_LT(runs.last().second, int(c.size.width() * ratio) - 1);
            for (const auto& run : runs) EXPECT_NEAR(run.second - run.first, width, 1);

            view.setNumberOfStars(4.5);
            const QList<std::pair<int, int>> half = goldColumns(kit_test::render(&view, ratio));
            ASSERT_EQ(half.size(), 5);
            const double halfWidth = half.last().second - half.last().first;
            EXPECT_GT(halfWidth, 0.3 * width);
            EXPECT_LT(halfWidth, 0.7 * width);
        }
    }
}

QVariantMap summaryData(QVariantMap rows, SummaryBox::Formatter formatter = nullptr) {
    QVariantMap options{{QStringLiteral("title"), QStringLiteral("Totals")}};
    if (formatter) options.insert(QStringLiteral("formatter"), QVariant::fromValue(formatter));
    rows.insert(SummaryBox::kOptionsKey, options);
    return rows;
}

TEST(SummaryBox, HeightGrowsWithTheRows) {
    const std::pair<int, double> cases[] = {{0, 57}, {1, 57}, {2, 82}, {3, 107}, {5, 157}};
    for (const auto& [count, height] : cases) {
        QVariantMap rows;
        for (int i = 0; i < count; ++i) rows.insert(QStringLiteral("Row %1").arg(i), i);
        const SummaryBox box(summaryData(rows));
        EXPECT_DOUBLE_EQ(box.calculatedHeight(), height) << count << " rows";
        EXPECT_EQ(box.rows().size(), count);
        EXPECT_EQ(box.title(), QStringLiteral("Totals"));
    }
}

TEST(SummaryBox, LaysOutLabelsInDescendingOrderFromTheBottom) {
    SummaryBox box(
        summaryData({{QStringLiteral("Apples"), QStringLiteral("12")}, {QStringLiteral("Pears"), QStringLiteral("a lot")}}));
    box.resize(300, int(box.calculatedHeight()));
    box.show();
    ASSERT_EQ(box.rows().size(), 2);
    const SummaryBox::Row& first = box.rows()[0];
    const SummaryBox::Row& second = box.rows()[1];
    EXPECT_EQ(first.labelText, QStringLiteral("Pears:"));
    EXPECT_EQ(second.labelText, QStringLiteral("Apples:"));
    EXPECT_EQ(first.value->text(), QStringLiteral("a lot"));

    const double labelWidth = box.widthForLongestTextInLabel({QStringLiteral("Apples:"), QStringLiteral("Pears:")});
    const double valueWidth = box.widthForLongestTextInValue({QStringLiteral("12"), QStringLiteral("a lot")});
    EXPECT_EQ(first.labelFrame, QRectF(8, 7, labelWidth, 17));
    EXPECT_EQ(second.labelFrame, QRectF(8, 32, labelWidth, 17));
    EXPECT_EQ(second.valueFrame, QRectF(10 + labelWidth, 32, valueWidth, 17));
    // On screen (y down) the earlier label is the upper row.
    EXPECT_LT(second.label->y(), first.label->y());
    EXPECT_EQ(first.label->y(), box.height() - 7 - 17);
    EXPECT_TRUE(first.value->alignment() & Qt::AlignRight);
}

TEST(SummaryBox, MeasuresTheLongestTextAsShown) {
    auto formatter =
        std::make_shared<platform::NumberFormatter>(platform::NumberFormatter::Style::Decimal, QStringLiteral("en_US"));
    formatter->setMinimumFractionDigits(2);
    SummaryBox box(summaryData({{QStringLiteral("Sum"), 1234.5}}, formatter));
    const QFontMetricsF metrics(box.fieldFont());
    const QString formatted = formatter->stringFromDouble(1234.5);
    ASSERT_NE(formatted, QStringLiteral("1234.5"));
    EXPECT_DOUBLE_EQ(box.widthForLongestTextInValue({1234.5}), metrics.horizontalAdvance(formatted) + 10);
    EXPECT_EQ(box.rows()[0].value->text(), formatted);
    // Texts are measured unchanged; of equally long texts the first wins; nothing measures 0.
    EXPECT_DOUBLE_EQ(box.widthForLongestTextInValue({QStringLiteral("1234.5")}),
                     metrics.horizontalAdvance(QStringLiteral("1234.5")) + 10);
    EXPECT_DOUBLE_EQ(box.widthForLongestTextInValue({QStringLiteral("iii"), QStringLiteral("WWW")}),
                     metrics.horizontalAdvance(QStringLiteral("iii")) + 10);
    EXPECT_DOUBLE_EQ(box.widthForLongestTextInValue({}), 0);
}

TEST(SummaryBox, ShrinksToNothingWithoutHarm) {
    SummaryBox box(summaryData({{QStringLiteral("A rather long label"), 3}}));
    box.resize(0, 0);
    kit_test::render(&box);
    EXPECT_EQ(box.rows()[0].label->height(), 17);
}

}  // namespace
