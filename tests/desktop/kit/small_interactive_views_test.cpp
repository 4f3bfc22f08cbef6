// The small interactive views: the accessory following the scroll, the pickable and
// clickable images, link texts (clicks, escaping, ranges), the panel's Ctrl+W and the
// pop-up button's delegate.
#include "desktop/kit/small_interactive_views.h"

#include "desktop/kit/theme/theme.h"
#include "kit_test_support.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QApplication>
#include <gtest/gtest.h>

namespace {

using kit_test::at;
using kit_test::near;
using kit_test::render;

// Each view is tried alone with synthetic mouse, key and leave events, and the outcome is read
// from geometry, pixels, counters or a signal spy. Link texts are checked on two levels: links()
// lists the runs by their place in the plain text, while text() is markup that a QTextDocument
// parses to show what a reader would see. Places that depend on style or font, such as a scroll
// bar's edge or a link's first column, are looked up before they are compared or clicked.
TEST(PositionSyncingView, TheAccessoryFollowsTheContentFromTenPointsBelowTheTop) {
    TVKPositionSyncingView view;
    view.resize(300, 200);
    auto* scroll = new QScrollArea(&view);
    scroll->setGeometry(0, 0, 300, 200);
    auto* content = new QWidget;
    content->setFixedSize(280, 1000);
    scroll->setWidget(content);
    view.setScrollView(scroll);
    auto* accessory = new QWidget;
    accessory->setFixedSize(40, 20);
    view.setAccessoryView(accessory);
    // Both the scroll view and the accessory are in place before this call.
    view.awakeFromNib();
    view.awakeFromNib();  // a second call changes nothing
    view.show();
    // 10 left of the content's right edge: the vertical scroll bar stays uncovered.
    const QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    // The bar's width depends on the style, so its left edge is measured, in the outer view's
    // coordinates.
    const int barLeft = bar->mapTo(&view, QPoint(0, 0)).x();
    EXPECT_LE(barLeft, 300 - 10);
    EXPECT_EQ(accessory->geometry(), QRect(barLeft - 10 - 40, 10, 40, 20));
    // The accessory moves up with the content, y = 10 - scrolled. At 30 it is at -20, wholly above
    // the view, and is not held at the top.
    const std::pair<int, int> cases[] = {{30, -20}, {5, 5}, {0, 10}};
    for (const auto& [scrolled, y] : cases) {
        scroll->verticalScrollBar()->setValue(scrolled);
        EXPECT_EQ(accessory->y(), y) << "scrolled " << scrolled;
    }
    // Wider, and then with content that fits: no scroll bar, the accessory moves right.
    scroll->setGeometry(0, 0, 400, 200);
    view.resize(400, 200);
    // The 50 is the margin of 10 plus the accessory's width of 40.
    EXPECT_EQ(accessory->x(), bar->mapTo(&view, QPoint(0, 0)).x() - 50);
    content->setFixedSize(280, 100);
    // Hiding the bar can depend on posted layout events, so they are delivered before its
    // visibility is read.
    QApplication::processEvents();
    ASSERT_FALSE(bar->isVisible());
    const QWidget* viewport = scroll->viewport();
    EXPECT_EQ(accessory->x(), viewport->mapTo(&view, QPoint(viewport->width(), 0)).x() - 50);
    EXPECT_GT(accessory->x(), 400 - 10 - 50 - 4);  // only the frame remains
    // It was created without a parent: the outer view has taken it as a child, not the scroll
    // area, so the position has to be kept in step by hand.
    EXPECT_EQ(accessory->parentWidget(), &view);
}

QImage opaqueSquare(int side, QColor colour) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so the clear sides must be filled explicitly. For a side
    // of 40 the band covers x from 10 to 29.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(side / 4, 0, side / 2, side), colour);  // a band down the middle, clear at the sides
    return image;
}

TEST(PickableImageView, DarkensTheOpaqueInnerPartUnderThePointerAndReportsPresses) {
    TVKPickableImageView view;
    view.resize(40, 40);
    view.setImage(opaqueSquare(40, Qt::white));
    const QImage plain = render(&view, 1.0, Qt::magenta);
    // Set directly, so the test needs no real pointer over the view. The magenta ground shows
    // wherever the picture is clear.
    view.setMouseOver(true);
    const QImage over = render(&view, 1.0, Qt::magenta);
    // Inside the margin on the picture: 10 % darker; the margin and the clear sides untouched.
    EXPECT_TRUE(near(at(over, 20, 20), QColor(230, 230, 230), 2));
    EXPECT_TRUE(near(at(over, 20, 4), Qt::white, 0));
    EXPECT_TRUE(near(at(over, 4, 20), Qt::magenta, 0));
    EXPECT_TRUE(near(at(plain, 20, 20), Qt::white, 0));

    QList<TVKPickableImageView*> pressed;
    view.action = [&](TVKPickableImageView* v) { pressed << v; };
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // The list proves both that there was one call and that the view handed itself over.
    EXPECT_EQ(pressed, QList<TVKPickableImageView*>{&view});

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.mouseOver());
}

TEST(ClickableImageView, OnlyADoubleClickRunsTheAction) {
    KXClickableImageView view;
    view.resize(32, 32);
    int runs = 0;
    view.setAction([&] { ++runs; });
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    // A single click must leave the counter alone before the double click is tried.
    EXPECT_EQ(runs, 0);
    QTest::mouseDClick(&view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(runs, 1);
}

QString shownText(const KXHyperLinkTextField& field) {
    QTextDocument document;
    // The field's text is markup; parsing it gives back the characters a reader sees, so escaping
    // faults show up as a difference.
    document.setHtml(field.text());
    return document.toPlainText();
}

// The x of the first column of the link colour in the field's drawing, or -1.
int firstColumnOf(const QImage& image, const QColor& colour) {
    // Columns are the outer loop, so the first hit is the leftmost one. The tolerance of 40
    // accepts the blended edges of letters.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (near(image.pixelColor(x, y), colour, 40)) return x;
    return -1;
}

TEST(HyperLinkTextField, ShowsItsTextAsWrittenWithLinksOnlyWhereAsked) {
    KXHyperLinkTextField field;
    const QString text = QStringLiteral("<b>Tom & \"Jerry\"</b> see <a href=x>here</a>");
    field.setPlainText(text);
    EXPECT_EQ(shownText(field), text);
    // Positions count the characters as written, tags included: "<b>" fills 0 to 2, so 3 with
    // length 3 is "Tom". The address holds & and quotes, which must survive inside an attribute.
    field.addHyperLink(QStringLiteral("https://example.com/?a=1&b=\"2\""), 3, 3);
    EXPECT_EQ(shownText(field), text);
    const auto runs = field.links();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].start, 3);
    EXPECT_EQ(runs[0].length, 3);
    EXPECT_EQ(runs[0].link, QStringLiteral("https://example.com/?a=1&b=\"2\""));
    EXPECT_EQ(runs[0].color, QColor(Qt::blue));
    EXPECT_EQ(runs[0].font, tvk_fontWithFace(QStringLiteral("Lucida Grande"), 11));
    EXPECT_TRUE(runs[0].underline);
    // The link's address reaches the document unharmed.
    QTextDocument document;
    document.setHtml(field.text());
    QTextCursor cursor(&document);
    // A QTextCursor reports the format of the character before it: position 4 reads the T at index
    // 3, inside the link, and position 8 reads the & at index 7, outside it.
    cursor.setPosition(4);
    EXPECT_EQ(cursor.charFormat().anchorHref(), runs[0].link);
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
    cursor.setPosition(8);
    EXPECT_TRUE(cursor.charFormat().anchorHref().isEmpty());
}

TEST(HyperLinkTextField, LinksReplaceWhatWasThereAndStayInsideTheText) {
    KXHyperLinkTextField field;
    field.setPlainText(QStringLiteral("abcdefghij"));
    field.setOmitUnderline(true);
    field.setLinkColor(Qt::red);
    field.addHyperLink(QStringLiteral("one"), 0, 6);
    // The length is cut to the end of the text, 10 - 4 = 6. The overlap at 4 and 5 goes to the
    // newer link, which leaves the first one with 0 to 3.
    field.addHyperLink(QStringLiteral("two"), 4, 100, std::nullopt);
    // Start -5 with length 2 ends before the text and 50 lies past its end, so neither adds a run.
    field.addHyperLink(QStringLiteral("none"), -5, 2);
    field.addHyperLink(QStringLiteral("none"), 50, 2);
    const auto runs = field.links();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(std::make_tuple(runs[0].link, runs[0].start, runs[0].length), std::make_tuple(QString("one"), 0, 4));
    EXPECT_EQ(std::make_tuple(runs[1].link, runs[1].start, runs[1].length), std::make_tuple(QString("two"), 4, 6));
    EXPECT_FALSE(runs[1].underline);
    EXPECT_EQ(runs[1].color, QColor(Qt::red));
    // An empty optional for the font means the field's own, unlike the default font used when the
    // argument is left out.
    EXPECT_EQ(runs[1].font, field.font());
}

TEST(HyperLinkTextField, AClickOnALinkPartReportsItsLink) {
    KXHyperLinkTextField field;
    field.setPlainText(QStringLiteral("Read the terms first"));
    field.setLinkColor(QColor(0, 160, 0));
    field.setOmitUnderline(true);
    field.addHyperLink(QStringLiteral("terms://1"), 9, 5);
    field.resize(field.sizeHint());
    field.show();
    QSignalSpy spy(&field, &KXHyperLinkTextField::linkClicked);
    const QImage image = render(&field);
    // The link's place depends on the font, so it is found by its colour in the drawing; -1 would
    // mean the link was not drawn in it.
    const int linkX = firstColumnOf(image, QColor(0, 160, 0));
    ASSERT_GT(linkX, 0);
    const int middleY = field.height() / 2;
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(2, middleY));
    EXPECT_EQ(spy.count(), 0);
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(linkX + 2, middleY));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toString(), QStringLiteral("terms://1"));
}

TEST(HyperLinkTextField, WithALinkUrlTheWholeFieldRunsItsAction) {
    KXHyperLinkTextField field;
    field.setPlainText(QStringLiteral("Open the store"));
    field.setLinkUrl(QStringLiteral("https://example.com/store"));
    // This call turns the address set before it into one link over all 14 characters.
    field.awakeFromNib();
    ASSERT_EQ(field.links().size(), 1);
    EXPECT_EQ(field.links()[0].length, 14);
    EXPECT_EQ(field.links()[0].font, field.font());
    EXPECT_EQ(field.cursor().shape(), Qt::PointingHandCursor);
    field.resize(field.sizeHint());
    int runs = 0;
    field.action = [&] { ++runs; };
    QTest::mouseClick(&field, Qt::LeftButton, Qt::NoModifier, QPoint(3, field.height() / 2));
    EXPECT_EQ(runs, 1);
}

TEST(ClosablePanel, CtrlWClosesItWithAnyFurtherModifiers) {
    struct Case {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        bool closes;
    };
    // Control has to be among the modifiers, not the sole one, and the key has to be W.
    const Case cases[] = {{Qt::ControlModifier, Qt::Key_W, true},
                          {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_W, true},
                          {Qt::ControlModifier | Qt::AltModifier, Qt::Key_W, true},
                          {Qt::NoModifier, Qt::Key_W, false},
                          {Qt::ControlModifier, Qt::Key_Q, false}};
    for (const Case& c : cases) {
        // A fresh panel for each case, since a closing one would stay hidden for the next.
        KXClosablePanel panel;
        auto* field = new QLineEdit(&panel);
        panel.show();
        field->setFocus();
        // The key goes to the child field, so the panel has to notice it before the field uses it
        // up.
        QTest::keyClick(field, c.key, c.modifiers);
        EXPECT_EQ(!panel.isVisible(), c.closes) << int(c.modifiers) << " " << c.key;
        if (c.modifiers == Qt::NoModifier) {
            EXPECT_EQ(field->text(), QStringLiteral("w"));  // the panel passed it on
        }
    }
    // A key in another window is none of the panel's business.
    KXClosablePanel panel;
    panel.show();
    QLineEdit other;
    other.show();
    QTest::keyClick(&other, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(panel.isVisible());
}

// Counts the questions and answers with allow, so a refused opening can be told from one that was
// never asked about.
struct Gate : TVKPopUpButtonDelegate {
    bool allow = false;
    int asked = 0;
    bool willShowMenuForButton(TVKDelegatingPopUpButton*) override {
        ++asked;
        return allow;
    }
};

TEST(DelegatingPopUpButton, AsksItsDelegateBeforeOpening) {
    TVKDelegatingPopUpButton button;
    button.addItems({QStringLiteral("One"), QStringLiteral("Two")});
    button.show();
    Gate gate;
    button.setDelegate(&gate);
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
    EXPECT_EQ(gate.asked, 1);
    // The list belongs to the pop-up, so its visibility tells whether the pop-up opened.
    EXPECT_FALSE(button.view()->isVisible());
    gate.allow = true;
    QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
    EXPECT_EQ(gate.asked, 2);
    EXPECT_TRUE(button.view()->isVisible());
    // Closed again so that the last check sees a new opening and not this one.
    button.hidePopup();
    // Without a delegate it opens as any pop-up button.
    button.setDelegate(nullptr);
    button.showPopup();
    EXPECT_TRUE(button.view()->isVisible());
    button.hidePopup();
}

}  // namespace
