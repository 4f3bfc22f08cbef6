// The fading scroll view: where its bands go, which colours reach them and what
// they draw.
#include "desktop/kit/fading_scroll_view.h"

#include "paging_test_support.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

TEST(FadingScrollView, BandsAlongTheEdgesInsideTheBorder) {
    struct Case {
        QFrame::Shape shape;
        QFrame::Shadow shadow;
        QRect top;
        QRect bottom;
    } cases[] = {
        {QFrame::NoFrame, QFrame::Plain, QRect(0, 0, 300, 10), QRect(0, 190, 300, 10)},
        {QFrame::Box, QFrame::Plain, QRect(1, 1, 298, 10), QRect(1, 189, 298, 10)},
        {QFrame::Panel, QFrame::Sunken, QRect(1, 1, 298, 10), QRect(1, 189, 298, 10)},
        {QFrame::Box, QFrame::Sunken, QRect(2, 2, 296, 10), QRect(2, 188, 296, 10)},  // a groove
    };
    for (const Case& c : cases) {
        TVKFadingScrollView view;
        view.setFrameShape(c.shape);
        view.setFrameShadow(c.shadow);
        view.setLineWidth(1);
        view.resize(300, 200);
        view.setFadeHeight(10);
        EXPECT_EQ(view.topFadeView()->geometry(), c.top) << c.shape << " " << c.shadow;
        EXPECT_EQ(view.bottomFadeView()->geometry(), c.bottom) << c.shape << " " << c.shadow;
        EXPECT_TRUE(view.topFadeView()->topDown());
        EXPECT_FALSE(view.bottomFadeView()->topDown());
    }
    TVKFadingScrollView tiny;
    tiny.resize(0, 0);
    tiny.show();
    EXPECT_EQ(tiny.topFadeView()->width(), 0);
    EXPECT_GE(tiny.bottomFadeView()->y(), 0);
}

TEST(FadingScrollView, OnlyANewHeightPlacesTheBandsAgain) {
    TVKFadingScrollView view;
    view.resize(300, 200);
    EXPECT_EQ(view.fadeHeight(), 6);
    const int tiled = view.tileCount();
    view.setFadeHeight(6);
    EXPECT_EQ(view.tileCount(), tiled);
    view.setFadeHeight(12);
    EXPECT_EQ(view.tileCount(), tiled + 1);
    EXPECT_EQ(view.bottomFadeView()->geometry(), QRect(1, 187, 298, 12));  // the default frame: 1 in
}

TEST(FadingScrollView, ColoursReachTheBandsAndNothingIsIgnored) {
    TVKFadingScrollView view;
    // A band starts in the scroll view's background colour.
    const QColor background = view.viewport()->palette().color(view.viewport()->backgroundRole());
    EXPECT_EQ(view.topFadeView()->fadeColor(), background);
    view.setTopFadeColor(Qt::red);
    view.setTopFadeColor2(Qt::blue);
    view.setBottomFadeColor(Qt::green);
    view.setTopFadeColor(QColor());  // nothing: the colour stays
    EXPECT_EQ(view.topFadeColor(), QColor(Qt::red));
    EXPECT_EQ(view.topFadeView()->fadeColor(), QColor(Qt::red));
    EXPECT_EQ(view.topFadeView()->fadeColor2(), QColor(Qt::blue));
    EXPECT_EQ(view.bottomFadeView()->fadeColor(), QColor(Qt::green));
    EXPECT_FALSE(view.bottomFadeView()->fadeColor2().has_value());
}

TEST(FadeView, GradientRunsAcrossAndFadesTowardsTheEdge) {
    TVKFadeView band;
    band.resize(100, 10);
    band.setTopDown(true);
    band.setFadeColor(QColor(255, 0, 0));
    band.setFadeColor2(QColor(0, 0, 255));
    QImage image = paging_test::render(band);
    // The top band: opaque at its upper edge, clear at the lower one; red on the left,
    // blue on the right.
    EXPECT_GT(paging_test::at(image, 2, 0).alpha(), 200);
    EXPECT_LT(paging_test::at(image, 2, 9).alpha(), 40);
    EXPECT_GT(paging_test::at(image, 2, 0).red(), 200);
    EXPECT_GT(paging_test::at(image, 97, 0).blue(), 200);

    band.setTopDown(false);
    image = paging_test::render(band);
    EXPECT_GT(paging_test::at(image, 50, 9).alpha(), 200);
    EXPECT_LT(paging_test::at(image, 50, 0).alpha(), 40);

    band.setFadeColor(QColor(0, 255, 0));  // a new colour shows at the next drawing
    band.setFadeColor2(QColor(0, 255, 0));
    image = paging_test::render(band);
    EXPECT_GT(paging_test::at(image, 50, 9).green(), 200);
    EXPECT_LT(paging_test::at(image, 50, 9).red(), 30);
}

TEST(FadingScrollView, BandsCoverTheContentAtTheEdges) {
    TVKFadingScrollView view;
    view.setFrameShape(QFrame::NoFrame);
    view.resize(200, 100);
    view.setFadeHeight(10);
    view.setTopFadeColor(QColor(255, 255, 255));
    view.setBottomFadeColor(QColor(255, 255, 255));
    auto* content = new QLabel;
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, Qt::black);
    content->setPalette(palette);
    content->resize(200, 400);
    view.setWidget(content);
    view.show();
    // The content fades out towards the edges: covered at the view's very edge,
    // showing through at the bands' inner edges.
    const QImage image = view.grab().toImage();
    EXPECT_GT(image.pixelColor(100, 0).red(), 200);  // the top band's opaque edge
    EXPECT_LT(image.pixelColor(100, 9).red(), 60);  // its clear edge
    EXPECT_LT(image.pixelColor(100, 50).red(), 30);  // the content
    EXPECT_LT(image.pixelColor(100, 90).red(), 60);  // the bottom band's clear edge
    EXPECT_GT(image.pixelColor(100, 99).red(), 200);  // its opaque edge
}

}  // namespace
