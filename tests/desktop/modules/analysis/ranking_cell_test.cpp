// The mover cell: its columns, the rise or fall colours, the change text and the
// flag's place, and what a person sees drawn.
#include "desktop/modules/analysis/ranking_table_cell_view.h"

#include "support/test_helpers.h"

#include <gtest/gtest.h>

namespace {

// One solid colour, so that a single pixel is enough to recognise the flag in the drawn cell.
QImage flag() {
    QImage image(16, 11, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return image;
}

// The text drops the sign, so -120 reads "120", and only the colour tells a fall from a rise; 0
// takes the colour of a rise. The last row moves text and flag down by 2: for -120 the text goes
// from 3 to 5 and the flag from 6 to 8.
TEST(RankingTableCell, ChangeTextArrowAndFlagPlaces) {
    const struct {
        int change;
        bool lastRow;
        const char* text;
        double fontSize, y, flagY;
        QColor rankColor;
    } cases[] = {
        {0, false, "0", 18, 2, 5, QColor::fromRgbF(0.81f, 0.96f, 0.61f)},
        {7, true, "7", 18, 4, 7, QColor::fromRgbF(0.81f, 0.96f, 0.61f)},
        {-120, false, "120", 16, 3, 6, QColor::fromRgbF(0.96f, 0.73f, 0.73f)},
        {-120, true, "120", 16, 5, 8, QColor::fromRgbF(0.96f, 0.73f, 0.73f)},
    };
    for (const auto& c : cases) {
        TVKRankingTableCellView cell;
        cell.resize(420, 23);
        cell.setLastRow(c.lastRow);
        cell.setObjectValue({{"name", "Alpha"}, {"rank", 12}, {"change", c.change}, {"flag", flag()}, {"flagName", "Canada"}});
        EXPECT_EQ(cell.changeText(), c.text) << c.change;
        EXPECT_EQ(cell.changeFontSize(), c.fontSize) << c.change;
        EXPECT_EQ(cell.changeY(), c.y) << c.change;
        // The flag keeps 10 units to the right edge: 420 - 10 - 16 puts its left side at 394.
        EXPECT_EQ(cell.flagRectForImage(QSizeF(16, 11)), QRectF(420 - 10 - 16, c.flagY, 16, 11)) << c.change;
        EXPECT_EQ(cell.rankColorForValue(), c.rankColor) << c.change;
    }
    // Column 1 ends at 284 + 55 = 339, and column 5 starts one unit further, at 340.
    EXPECT_EQ(TVKRankingTableCellView::columnRectForIndex(1, QSizeF(420, 23)), QRectF(284, 0, 55, 23));
    EXPECT_EQ(TVKRankingTableCellView::columnRectForIndex(5, QSizeF(420, 23)), QRectF(340, 0, 81, 23));
}

TEST(RankingTableCell, DrawsItsColumns) {
    for (const int change : {5, -3}) {
        TVKRankingTableCellView cell;
        cell.resize(420, 23);
        cell.setFirstRow(true);
        // The last row places the flag at y 7, as the table above has it for a change of 7. Being
        // 11 high it reaches 18, so the pixel sampled at y 13 lies inside it.
        cell.setLastRow(true);
        cell.setObjectValue({{"rank", 12}, {"change", change}, {"flag", flag()}, {"flagName", "Canada"}});
        QImage image(cell.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        cell.render(&image);
        testing_support::keepTestPicture(image, QString("ranking_cell_%1.png").arg(change));
        // Allows a difference of up to 5 in each channel for rounding and blending: 0.93 is about
        // 237, so 232 to 242 pass. Alpha is not compared.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 6 && std::abs(a.green() - b.green()) < 6 && std::abs(a.blue() - b.blue()) < 6;
        };
        // At x 150 the sample lies left of column 1; the next, at x 290, lies inside it, as that
        // column runs from 284 to 339.
        EXPECT_TRUE(near(image.pixelColor(150, 12), QColor::fromRgbF(0.93f, 0.93f, 0.92f)));
        EXPECT_TRUE(near(image.pixelColor(290, 4), QColor::fromRgbF(0.93f, 0.92f, 0.83f)));
        // Top of the change column: the rise or fall colour at full strength.
        EXPECT_TRUE(near(image.pixelColor(395, 3), TVKRankingTableCellView::rankColorForChange(change)))
            << image.pixelColor(395, 3).name().toStdString();
        // The flag, drawn blue 5 points above the bottom.
        EXPECT_EQ(image.pixelColor(420 - 10 - 8, 23 - 5 - 5), QColor(Qt::blue));
    }
}

}  // namespace
