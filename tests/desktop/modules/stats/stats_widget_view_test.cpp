// The Stats widget card: where and how large its title stands with and without
// content, custom title views, content replacement, the share button that never
// shows, and the card's pixels.
#include "desktop/modules/stats/stats_widget_view.h"

#include "desktop/kit/theme/theme.h"

#include <QApplication>
#include <QPointer>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(StatsWidgetView, TitleGrowsAndCentresWithoutContentAndShrinksToTheTopWithIt) {
    TVKStatsWidgetView card;
    card.setTitle("No sales for the past 7 days");
    EXPECT_EQ(card.size(), QSize(488, 368));
    EXPECT_EQ(card.titleField()->font(), tvk_fontWithFace("Helvetica Neue Medium", 18));
    // The content's middle less 14, then 12 higher: 24 + 312 / 2 - 14 - 12.
    EXPECT_EQ(card.titleField()->geometry(), QRect(4, 154, 480, 28));

    auto* content = new QWidget;
    card.setContentView(content);
    EXPECT_EQ(card.titleField()->font(), tvk_fontWithFace("Helvetica Neue Medium", 16));
    EXPECT_EQ(content->parentWidget(), &card);
    EXPECT_EQ(content->geometry(), QRect(4, 52, 480, 284));
    const QRect title = card.titleField()->geometry();
    EXPECT_EQ(title.top(), 10);
    EXPECT_EQ(title.height(), 28);
    EXPECT_NEAR(title.center().x() + 0.5, 488 / 2.0 - 1, 1);

    // Another content view takes the first one's place.
    QPointer<QWidget> first = content;
    auto* second = new QWidget;
    card.setContentView(second);
    QTest::qWait(1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(card.contentView(), second);
}

TEST(StatsWidgetView, ACustomTitleViewReplacesTheBuiltInTitle) {
    TVKStatsWidgetView card;
    card.setContentView(new QWidget);
    card.show();
    auto* button = new QPushButton("Rankings: Free – Games");
    card.setTitleView(button);
    EXPECT_FALSE(card.titleField()->isVisible());
    EXPECT_EQ(button->parentWidget(), &card);
    EXPECT_EQ(button->geometry().top(), 10);
    EXPECT_EQ(button->geometry().height(), 28);
    EXPECT_NEAR(button->geometry().center().x() + 0.5, 488 / 2.0 - 1, 1);
    card.setTitle("changed");
    EXPECT_EQ(button->text(), "Rankings: Free – Games");
    EXPECT_FALSE(card.titleField()->isVisible());
}

TEST(StatsWidgetView, TheShareButtonNeverShowsNorActs) {
    TVKStatsWidgetView card;
    card.setTitle("Top Sales");
    card.setContentView(new QWidget);
    card.show();
    ASSERT_TRUE(card.shareButton());
    EXPECT_FALSE(card.shareButton()->isVisible());
    EXPECT_FALSE(card.shareButton()->isEnabled());
}

TEST(StatsWidgetView, DrawsAWhiteCardOverAGreyFooterWithAShadowBelow) {
    TVKStatsWidgetView card;
    card.setContentView(new QWidget);
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(244, 40), QColor(Qt::white));
    // The footer: light grey below its darkened top edge.
    const QColor footer = image.pixelColor(244, 368 - 8 - 6);
    EXPECT_NEAR(footer.red(), 235, 3);
    EXPECT_EQ(footer.alpha(), 255);
    EXPECT_LT(image.pixelColor(244, 368 - 8 - 23).red(), footer.red());
    // Below the card only its shadow, which fades outwards; the corner is rounded.
    const QColor shadow = image.pixelColor(244, 362);
    EXPECT_GT(shadow.alpha(), 0);
    EXPECT_LT(shadow.alpha(), 200);
    EXPECT_LT(image.pixelColor(4, 0).alpha(), 255);
}

}  // namespace
