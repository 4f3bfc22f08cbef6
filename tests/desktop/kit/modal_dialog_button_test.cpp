// The dialogs' flat button: its size, its title when disabled and its pressed look.
#include "desktop/kit/modal_dialog_button.h"

#include "paging_test_support.h"

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The darkest opaque grey in the image: the title's ink.
int darkest(const QImage& image) {
    // Starts at white, so an image without an opaque pixel gives 255.
    int value = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) value = std::min(value, qGray(image.pixel(x, y)));
    return value;
}

TEST(ModalDialogButton, SizeIsTheTitlePlus40By29) {
    TVKModalDialogButton button("OK");
    // Measured with the button's own font, so the expected width holds whichever font the machine
    // supplies. The fraction is rounded up so that the title is not cut.
    const double width = QFontMetricsF(button.titleFont()).horizontalAdvance("OK");
    EXPECT_EQ(button.sizeHint(), QSize(int(std::ceil(width + 40)), 29));
    EXPECT_EQ(button.titleFont().pixelSize(), 14);
}

TEST(ModalDialogButton, FaceOutlineAndTitleByState) {
    TVKModalDialogButton button("Continue");
    button.resize(button.sizeHint());
    QImage image = paging_test::render(button);
    // A point near the left edge at half height, clear of the title, shows the bare face.
    EXPECT_TRUE(paging_test::near(paging_test::at(image, 4, 14), QColor::fromRgbF(0.95f, 0.95f, 0.95f), 3));
    EXPECT_TRUE(paging_test::near(paging_test::at(image, button.width() / 2, 0), QColor::fromRgbF(0.57f, 0.57f, 0.57f), 25));
    EXPECT_LT(darkest(image), 110);  // dark title

    button.setEnabled(false);
    image = paging_test::render(button);
    EXPECT_NEAR(button.titleColor().alphaF(), 0.5, 0.01);
    // The face is about 242, so even a black title at half opacity comes out near 121, and one of
    // 110 near 176. Both lie between the two limits.
    EXPECT_GT(darkest(image), 120);  // half transparent over the light face
    EXPECT_LT(darkest(image), 200);

    button.setEnabled(true);
    button.setDown(true);
    // Kept as an image, because the button is released before the same pixel is drawn again for
    // comparison.
    const QImage pressed = paging_test::render(button);
    button.setDown(false);
    EXPECT_LT(qGray(paging_test::at(pressed, button.width() / 2, 2).rgb()),
              qGray(paging_test::at(paging_test::render(button), button.width() / 2, 2).rgb()));

    button.show();
    // The spy has to exist before the click, since it records only signals sent after it is
    // connected.
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

}  // namespace
