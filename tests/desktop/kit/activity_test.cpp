// The activity drawing and its two hosts: the bar's geometry, the fill at 0, ½ and 1,
// out-of-range progress, the animation timer with its host, the bezel slices and the
// animated progress.
#include "desktop/kit/activity_button.h"
#include "shelf/desktop/kit/progress_test_view.h"

#include "platform/foundation/bundle_images.h"
#include "support/manual_clock.h"
#include "paging_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the activity drawing at three levels: the handler's own geometry and state, the pixels
// its button and indicator hosts paint, and the panel whose controls drive both hosts. Geometry is
// compared exactly, while paint tests render into an image and compare sampled pixels with the
// bundled slices within a tolerance. Tests that depend on time install a ManualClock through a
// Clock::Scope before they create the handler or host, and then advance it by hand. Entering
// progress clears the progress value, so tests that need both switch progress on first and set the
// value afterwards.
TEST(ActivityHandler, BarIsCentredInsideTheWell) {
    // The inset is half of what the bar leaves of the height, and it is used on the sides too. At
    // 100x24 and ratio 1 that is (24 - 16) / 2 = 4, so the width is 100 - 2 * 4 = 92. At ratio 2
    // it is (24 - 15) / 2 = 4.5, which is 9 whole device pixels.
    struct Case {
        QSizeF bounds;
        double scale;
        QRectF frame;
    } cases[] = {
        // 16 high at ratio 1, 15 at 2, inset alike on every side.
        {{100, 24}, 1, QRectF(4, 4, 92, 16)},
        {{100, 24}, 2, QRectF(4.5, 4.5, 91, 15)},
        {{201, 20}, 1, QRectF(2, 2, 197, 16)},
        // Lower than the bar: it shrinks and keeps a pixel of well around it.
        {{60, 10}, 1, QRectF(1, 1, 58, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bounds.width() << "x" << c.bounds.height() << " at " << c.scale);
        EXPECT_EQ(TVKActivityHandler::progressFrameForViewFrame(QRectF(QPointF(0, 0), c.bounds), c.scale), c.frame);
    }
    // Nothing negative for any size down to nothing.
    const QRectF empty = TVKActivityHandler::progressFrameForViewFrame(QRectF(), 1);
    // A frame worked out as size minus insets would go below zero for an empty rectangle, so the
    // sizes have to be held at zero.
    EXPECT_GE(empty.width(), 0);
    EXPECT_GE(empty.height(), 0);
    // Even full progress gives no fill when there is no well to put it in.
    EXPECT_TRUE(TVKActivityHandler::fillRectForBounds(QRectF(), 1, 1).isEmpty());
}

// The fill starts at the left edge of the bar's frame and takes its share of the frame's width,
// not of the bounds. For 101x24 the frame is 93 wide, so one half is 46.5, widened to 47, and
// 0.333 is 30.97, widened to 31.
TEST(ActivityHandler, FillAtZeroHalfAndOne) {
    const QRectF bounds(0, 0, 101, 24);
    EXPECT_TRUE(TVKActivityHandler::fillRectForBounds(bounds, 1, 0).isEmpty());
    EXPECT_EQ(TVKActivityHandler::fillRectForBounds(bounds, 1, 0.5), QRectF(4, 4, 47, 16));
    EXPECT_EQ(TVKActivityHandler::fillRectForBounds(bounds, 1, 1), QRectF(4, 4, 93, 16));
    // Rounded outward to whole pixels.
    EXPECT_EQ(TVKActivityHandler::fillRectForBounds(bounds, 1, 0.333), QRectF(4, 4, 31, 16));
}

// The bar and the waiting pattern inside the button's 24-pixel well, at both ratios:
// the well shows above and below the bar, and in the corners of the pattern's band.
TEST(ActivityButton, BarAndPatternSitInsideTheWell) {
    // The expected colours come from the same bundled pictures as the drawing, so the test follows
    // the artwork and holds no colour values of its own.
    const QImage wellSlice = platform::bundleImage("button_progress_center");
    // Row 12 is the middle of the 24-pixel height, away from any shading at the bar's top and
    // bottom edges.
    const QColor barColour = platform::bundleImage("activity_progressbar_center").pixelColor(0, 12);
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        TVKActivityButton button("Download");
        button.resize(120, 24);
        // This comes before setProgress because going into progress puts the value back to 0; the
        // other way round the bar would be empty.
        button.setInProgress(true);
        button.setProgress(1.0);
        const QImage full = paging_test::render(button, ratio);
        // This is the frame progressFrameForViewFrame should give for 120x24: inset by 4 at ratio
        // 1 and by 4.5 at ratio 2, so 112 or 111 wide. It is written out here so that the painted
        // result is checked apart from that function.
        const QRectF frame = ratio == 1 ? QRectF(4, 4, 112, 16) : QRectF(4.5, 4.5, 111, 15);
        // The well's own rows above and below the bar.
        for (const double y : {2.0, 21.5})
            EXPECT_TRUE(paging_test::near(paging_test::at(full, 60, y), wellSlice.pixelColor(0, int(y)), 12)) << y;
        EXPECT_TRUE(paging_test::near(paging_test::at(full, 60, 12), barColour, 40));
        // One point below the bar's top edge the picture may be shaded, so the tolerance is wider
        // than in the middle. The check fails if the bar is drawn lower or shorter than its frame.
        EXPECT_TRUE(paging_test::near(paging_test::at(full, 60, frame.top() + 1), barColour, 60));

        // The same button goes on from a full bar to the pattern, so this also shows that
        // indeterminate drawing takes the place of the bar at progress 1.
        button.setIndeterminateProgress(true);
        const QImage waiting = paging_test::render(button, ratio);
        // The band's corners are cut round: the well shows there, the pattern inside.
        const QColor corner = paging_test::at(waiting, frame.left() + 0.5, frame.top() + 0.5);
        // The slice is read at the whole row that holds the band's top, row 4 at both ratios since
        // int(4.5) is 4. The corner has to look like the well there, not like the pattern.
        EXPECT_TRUE(paging_test::near(corner, wellSlice.pixelColor(0, int(frame.top())), 24)) << corner.name().toStdString();
        // Only a difference from the well is asked for, because the pattern's own colour at this
        // point depends on its phase.
        EXPECT_FALSE(paging_test::near(paging_test::at(waiting, 60, 12), wellSlice.pixelColor(0, 12), 24));
        for (const double y : {2.0, 21.5})
            EXPECT_TRUE(paging_test::near(paging_test::at(waiting, 60, y), wellSlice.pixelColor(0, int(y)), 12)) << y;
    }
}

// Switching to the state the handler already has must leave the value alone, so a host may repeat
// the call while a download runs. Here false to false keeps 0.4, false to true clears it, and true
// to true keeps 0.7.
TEST(ActivityHandler, SettingInProgressResetsProgressOnlyOnAChange) {
    TVKActivityHandler handler;
    handler.setProgress(0.4);
    handler.setInProgress(false);
    EXPECT_DOUBLE_EQ(handler.progress(), 0.4);
    handler.setInProgress(true);
    EXPECT_DOUBLE_EQ(handler.progress(), 0);
    handler.setProgress(0.7);
    handler.setInProgress(true);
    EXPECT_DOUBLE_EQ(handler.progress(), 0.7);
}

#ifdef NDEBUG
// Built with NDEBUG, a bad value is pulled to the nearer end of 0 to 1. Without NDEBUG the same
// call ends the process, which is why the two tests stand in opposite branches of the #if.
TEST(ActivityHandler, ProgressOutOfRangeIsClampedNotFatal) {
    TVKActivityHandler handler;
    // NaN needs a case of its own: every ordered comparison with it is false, so it can slip
    // through a plain range check. It has to end up as 0.
    for (const auto& [given, kept] :
         {std::pair{-0.01, 0.0}, {1.01, 1.0}, {-50.0, 0.0}, {7.0, 1.0}, {0.0, 0.0}, {1.0, 1.0}, {std::nan(""), 0.0}}) {
        handler.setProgress(given);
        EXPECT_DOUBLE_EQ(handler.progress(), kept) << given;
    }
    // A host given 3.0 must still paint; the size only confirms that the rendering came back
    // whole.
    TVKActivityIndicator indicator;
    indicator.resize(100, 24);
    indicator.setProgress(3.0);
    EXPECT_EQ(paging_test::render(indicator).size(), QSize(100, 24));
}
#else
TEST(ActivityHandlerDeathTest, ProgressOutOfRangeIsAProgrammingError) {
    TVKActivityHandler handler;
    // The death test runs the call in a child process and matches the text it writes to stderr, so
    // the assertion message in the handler must keep the words "Invalid progress".
    EXPECT_DEATH(handler.setProgress(1.01), "Invalid progress");
}
#endif

TEST(ActivityHandler, AnyNonZeroStyleSelectsTheLightWell) {
    TVKActivityHandler handler;
    EXPECT_EQ(handler.progressWellImages().first(), "button_progress_left");
    // The negative style matters here: the choice is made on zero or not zero, not on a style
    // being greater than 0.
    for (const int style : {1, 2, -1}) {
        handler.setStyle(style);
        EXPECT_EQ(handler.progressWellImages(),
                  QStringList({"button_progress_light_left", "button_progress_light_center", "button_progress_light_right"}));
    }
}

// Both switches are needed for the timer, in either order. The test turns them on and off one at a
// time and checks the phase as well, since stopping must put it back to 0 and not just freeze it.
TEST(ActivityHandler, TimerRunsExactlyWhileInProgressAndIndeterminate) {
    // The clock and its scope are declared before the handler, so the handler and its timer are
    // destroyed while the clock is still there.
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    TVKActivityHandler handler;
    handler.setIndeterminateProgress(true);
    EXPECT_FALSE(handler.isAnimating());  // not in progress: no timer
    handler.setInProgress(true);
    EXPECT_TRUE(handler.isAnimating());
    clock.advance(1.0);
    // The tolerance allows for a tick that is not exactly a thirtieth of a second: at 0.0333 a
    // second holds 30 whole ticks, with a little left over.
    EXPECT_NEAR(handler.progressLocation(), 30, 1);  // 30 pixels a second
    handler.setIndeterminateProgress(false);
    EXPECT_FALSE(handler.isAnimating());
    EXPECT_EQ(handler.progressLocation(), 0);
    // Time passes with the timer stopped, to show that nothing is left running that would move the
    // phase.
    clock.advance(1.0);
    EXPECT_EQ(handler.progressLocation(), 0);
    handler.setIndeterminateProgress(true);
    EXPECT_TRUE(handler.isAnimating());
    EXPECT_EQ(handler.progressLocation(), 0);  // a new run starts at phase 0
    clock.advance(0.1);
    // Three ticks of 0.0333 take 0.0999 seconds, just inside the 0.1 that has passed.
    EXPECT_EQ(handler.progressLocation(), 3);
    handler.setInProgress(false);
    EXPECT_FALSE(handler.isAnimating());
}

// A timer that outlived its host would call into a destroyed object at the next tick. Both hosts
// are tested on one clock, so a timer left by the first would also show up in the second round.
TEST(ActivityHandler, TimerStopsWithItsView) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    for (const bool button : {true, false}) {
        // Holding the host as a QWidget lets both kinds be destroyed by the same code below; the
        // handler is checked before the move, while the concrete type is still known.
        std::unique_ptr<QWidget> host;
        if (button) {
            auto b = std::make_unique<TVKActivityButton>("Download");
            b->setInProgress(true);
            b->setIndeterminateProgress(true);
            EXPECT_TRUE(b->activityHandler().isAnimating());
            host = std::move(b);
        } else {
            auto i = std::make_unique<TVKActivityIndicator>();
            i->setInProgress(true);
            i->setIndeterminateProgress(true);
            EXPECT_TRUE(i->activityHandler().isAnimating());
            host = std::move(i);
        }
        // There must be a timer before the host goes, or its absence afterwards would prove
        // nothing.
        EXPECT_TRUE(clock.nextTimerDue().has_value());
        host.reset();
        EXPECT_FALSE(clock.nextTimerDue().has_value());
        // Runs the clock on past many ticks, so that a callback still registered would fire here.
        clock.advance(1.0);
    }
}

// The colour of a picture's middle, as drawn at a height of 16 (the bar's).
QColor pictureMiddle(const QString& name) {
    // The middle of the picture is used to keep clear of shading along its edges.
    const QImage image = platform::bundleImage(name);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// At 201x20 the frame is (2, 2, 197, 16). At progress 0.5 the fill ends at 2 + 98.5 = 100.5, so
// the samples at 30 and 90 must show the bar and those at 150 and 190 the well.
TEST(ActivityIndicator, DrawsWellAndBarAtZeroHalfAndOne) {
    const QColor bar = pictureMiddle("activity_progressbar_center");
    const QColor well = pictureMiddle("button_progress_light_center");
    for (const double progress : {0.0, 0.5, 1.0}) {
        TVKActivityIndicator indicator;
        indicator.resize(201, 20);
        indicator.setStyle(1);
        indicator.setProgress(progress);  // drawn whether in progress or not
        const QImage image = paging_test::render(indicator);
        const QRectF frame = TVKActivityHandler::progressFrameForViewFrame(QRectF(0, 0, 201, 20), 1);
        const double middle = frame.center().y();
        SCOPED_TRACE(progress);
        EXPECT_TRUE(paging_test::hasContent(image));
        // Inside the fill the bar shows; past it the well.
        for (const double x : {30.0, 90.0, 150.0, 190.0}) {
            // The 8 pixels of margin keep samples off the right end of the fill, where the cap is
            // not the plain bar colour. At progress 1 the limit is 2 + 197 - 8 = 191, so the
            // sample at 190 still counts.
            const bool filled = x < frame.x() + progress * frame.width() - 8;
            // One pixel is left out because the fill is rounded outward and may reach a little
            // past its exact end. A sample between the two limits is not checked at all.
            const bool wellOnly = x > frame.x() + progress * frame.width() + 1;
            if (filled) {
                EXPECT_TRUE(paging_test::near(paging_test::at(image, x, middle), bar, 40)) << x;
            }
            if (wellOnly) {
                EXPECT_TRUE(paging_test::near(paging_test::at(image, x, middle), well, 40)) << x;
            }
        }
    }
}

TEST(ActivityHandler, NarrowFillsDropTheLeftCap) {
    // The left cap is rounded, so the well shows in the fill's top-left corner; a fill
    // narrower than all three pieces starts square, with the centre or the right cap.
    struct Case {
        // The frame for these bounds is 93 wide, so the fills are 3, 10, 47 and 93 pixels wide
        // after rounding outward.
        double progress;
        bool squareStart;
    } cases[] = {{0.03, true}, {0.1, true}, {0.5, false}, {1.0, false}};
    for (const Case& c : cases) {
        TVKActivityHandler handler;
        handler.setProgress(c.progress);
        QImage image(QSize(101, 24), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        handler.drawProgressWithBounds(painter, QRectF(0, 0, 101, 24));
        // The painter has to let go of the image before its pixels are read.
        painter.end();
        const QRectF fill = TVKActivityHandler::fillRectForBounds(QRectF(0, 0, 101, 24), 1, c.progress);
        const QColor corner = paging_test::at(image, fill.x(), fill.y() + 1);
        // A green that stands well above the red marks the bar's own colour; where the rounded cap
        // leaves the well visible, the two are closer together.
        EXPECT_EQ(corner.green() > corner.red() + 40, c.squareStart) << c.progress;
    }
}

// Each tick shifts the pattern by one logical pixel, which is two device pixels at ratio 2. The
// first half compares two images of the same frame, the second checks that the painted band falls
// on whole device pixels without being smeared.
TEST(ActivityHandler, PatternMovesOnePixelPerTickAndIsSharpAtDoubleDensity) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    TVKActivityHandler handler;
    handler.setInProgress(true);
    handler.setIndeterminateProgress(true);
    const QRectF frame(1, 2, 98, 15);
    const QImage before = handler.indeterminateImageForFrame(frame, 2);
    // The image is in device pixels: 98 x 15 points at ratio 2.
    EXPECT_EQ(before.size(), QSize(196, 30));
    EXPECT_TRUE(paging_test::hasContent(before));
    // Five ticks take 0.1665 seconds. The extra 0.001 gets safely past the fifth despite rounding,
    // and the sixth is not due until 0.1998.
    clock.advance(5 * 0.0333 + 0.001);
    EXPECT_EQ(handler.progressLocation(), 5);
    const QImage after = handler.indeterminateImageForFrame(frame, 2);
    // The pattern moved right by five logical pixels: ten device pixels.
    for (const int x : {20, 60, 120}) EXPECT_EQ(after.pixel(x + 10, 8), before.pixel(x, 8)) << x;

    // Drawn at double density: the band's top is 4.5 below the host's top, device row 9.
    QImage canvas(QSize(200, 48), QImage::Format_ARGB32_Premultiplied);
    // The ratio must be set before the painter is opened, so that the handler draws in points and
    // can pick the double-density frame.
    canvas.setDevicePixelRatio(2);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    handler.drawActivityWithBounds(painter, QRectF(0, 0, 100, 24));
    painter.end();
    const QImage drawn = handler.indeterminateImageForFrame(QRectF(4.5, 4.5, 91, 15), 2);
    // The band starts 4.5 points in from the left, which is device column 9, so canvas column 60
    // is column 51 of the pattern image.
    EXPECT_TRUE(paging_test::near(canvas.pixelColor(60, 9), drawn.pixelColor(60 - 9, 0), 8));
    // The row above must not match, or the band would have been spread over two rows by drawing at
    // a fraction of a pixel.
    EXPECT_FALSE(paging_test::near(canvas.pixelColor(60, 8), drawn.pixelColor(60 - 9, 0), 8));
}

// States 0, 1 and 2 stand for disabled, normal and pressed, and any style other than 0 takes the
// light set.
TEST(ActivityButton, BezelSlicesByStyleAndState) {
    struct Case {
        int style;
        int state;
        QString left;
    } cases[] = {
        {0, 0, "button_download_left_disabled"},     {0, 1, "button_download_left_normal"},
        {0, 2, "button_download_left_pressed"},      {1, 0, "button_download_light_left_disabled"},
        {2, 1, "button_download_light_left_normal"}, {-1, 2, "button_download_light_left_pressed"},
    };
    for (const Case& c : cases) {
        const QStringList images = TVKActivityButton::imagesForState(c.style, c.state);
        // An assertion that stops the test, because the next line indexes the list.
        ASSERT_EQ(images.size(), 3);
        EXPECT_EQ(images[0], c.left);
        // Names are put together from style and state, so a missing picture would otherwise only
        // show as an unpainted bezel.
        for (const QString& name : images) EXPECT_TRUE(platform::bundleImageExists(name)) << name.toStdString();
    }
}

TEST(ActivityButton, FaceShowsTheSliceOfItsState) {
    struct Case {
        int style;
        bool enabled;
        bool down;
        QString centre;
    } cases[] = {
        {0, true, false, "button_download_center_normal"},
        {0, false, false, "button_download_center_disabled"},
        {1, true, true, "button_download_light_center_pressed"},
        {2, true, false, "button_download_light_center_normal"},
    };
    // Each case gets a new button, so no state carries over from the one before.
    for (const Case& c : cases) {
        TVKActivityButton button("Go");
        button.resize(120, 24);
        button.setStyle(c.style);
        button.setEnabled(c.enabled);
        button.setDown(c.down);
        const QImage image = paging_test::render(button);
        const QImage slice = platform::bundleImage(c.centre);
        SCOPED_TRACE(c.centre.toStdString());
        // Left of the centred title, the face is the centre slice.
        for (const int y : {3, 12, 20})
            EXPECT_TRUE(paging_test::near(paging_test::at(image, 20, y), slice.pixelColor(0, y), 6)) << y;
    }
}

// Progress and bezel share one paint, and only one of them may show: a button in progress must not
// keep its title over the bar.
TEST(ActivityButton, ProgressReplacesTheWholeFace) {
    TVKActivityButton button("Download");
    button.resize(120, 24);
    const QImage face = paging_test::render(button);
    button.setInProgress(true);
    button.setProgress(1.0);
    const QImage bar = paging_test::render(button);
    const QColor barColour = platform::bundleImage("activity_progressbar_center").pixelColor(0, 12);
    EXPECT_NE(face, bar);
    EXPECT_TRUE(paging_test::near(paging_test::at(bar, 60, 9), barColour, 40));
}

// Mouse and space bar each give one click, so the count reaches 2; once disabled, another click
// must leave it there.
TEST(ActivityButton, ClicksAndKeysActOnlyWhenEnabled) {
    TVKActivityButton button("Download");
    button.resize(120, 24);
    button.show();
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 12));
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(60, 12));
    EXPECT_EQ(clicked.count(), 2);
}

TEST(ActivityButton, AnimatedProgressGoesUpOverAQuarterSecondAndDownAtOnce) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    TVKActivityButton button;
    // Without the second argument the value takes effect at once, which gives the fall below a
    // known start.
    button.setProgress(0.8);
    button.setProgress(0.3, true);
    EXPECT_DOUBLE_EQ(button.progress(), 0.3);  // down: at once
    button.setProgress(0.8, true);
    // Starting the rise changes nothing by itself; the value moves only when the clock does.
    EXPECT_DOUBLE_EQ(button.progress(), 0.3);
    clock.advance(0.125);
    // Half of the quarter second has passed, so the eased value is near the midpoint of 0.3 and
    // 0.8, which is 0.55. The bounds are loose because the last tick may fall a little before that
    // moment.
    EXPECT_GT(button.progress(), 0.4);
    EXPECT_LT(button.progress(), 0.7);
    clock.advance(0.2);
    EXPECT_DOUBLE_EQ(button.progress(), 0.8);
    // 0.325 seconds have passed in total, so the animation is over, and it must have given up its
    // timer.
    EXPECT_FALSE(clock.nextTimerDue().has_value());
    button.setProgress(0.8, true);  // the same value: no visible change
    clock.advance(0.3);
    EXPECT_DOUBLE_EQ(button.progress(), 0.8);

    // The indicator is checked too because it has its own animated setter.
    TVKActivityIndicator indicator;
    indicator.setProgress(0.2, true);
    clock.advance(0.3);
    EXPECT_DOUBLE_EQ(indicator.progress(), 0.2);
}

// Goes through the panel's controls as a user would and reads the result from the two hosts. The
// run button touches only the progress button, while the boxes, slider and style menu act on both.
TEST(ProgressTestView, ControlsDriveBothHosts) {
    ManualClock clock;
    platform::Clock::Scope scope(clock);
    TVKProgressTestView panel;
    panel.show();
    QTest::mouseClick(panel.runButton(), Qt::LeftButton);
    EXPECT_TRUE(panel.progressButton()->inProgress());
    EXPECT_DOUBLE_EQ(panel.progressButton()->progress(), 0.5);
    EXPECT_FALSE(panel.progressIndicator()->inProgress());

    panel.inProgressBox()->setChecked(true);
    panel.slider()->setValue(30);
    // The slider counts in hundredths, so 30 becomes 0.3.
    EXPECT_DOUBLE_EQ(panel.progressButton()->progress(), 0.3);
    EXPECT_DOUBLE_EQ(panel.progressIndicator()->progress(), 0.3);
    EXPECT_TRUE(panel.progressIndicator()->inProgress());
    panel.indeterminateBox()->setChecked(true);
    EXPECT_TRUE(panel.progressButton()->activityHandler().isAnimating());
    EXPECT_TRUE(panel.progressIndicator()->activityHandler().isAnimating());
    panel.styleMenu()->setCurrentIndex(2);
    EXPECT_EQ(panel.progressButton()->style(), 2);
    EXPECT_EQ(panel.progressIndicator()->style(), 2);
    panel.inProgressBox()->setChecked(false);
    // The indeterminate box is still checked here, so leaving progress is enough to stop the
    // timer.
    EXPECT_FALSE(panel.progressIndicator()->activityHandler().isAnimating());
}

}  // namespace
