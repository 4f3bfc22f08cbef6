// The about box: the bundle's version, credits that start at the top and scroll in the
// fading view, and links that leave only as web pages through the opener.
#include "desktop/dialogs/about/about_box.h"

#include "desktop/kit/fading_scroll_view.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/property_list.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// Drives the about box through its real widgets, finding buttons by accessible name and reaching
// the credits through the controller's accessors. Expected values come from the bundle's own
// property list where they change with a release. Where links matter, a recording opener is put in
// before the first click, so each address is only noted, in the order it was asked for.
QPushButton* button(QWidget* window, const QString& name) {
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

TEST(AboutBox, ShowsTheBundlesVersionAndCreditsFromTheirBeginning) {
    const QString version = platform::readPropertyListFromFile(platform::pathInResources("Info.plist"))
                                .toMap()
                                .value("CFBundleShortVersionString")
                                .toString();
    // An empty version would let the comparison below hold as "" against "" and prove nothing, so
    // the test stops here.
    ASSERT_FALSE(version.isEmpty());
    TVKAboutBoxWindowController about;
    about.showPanel();
    EXPECT_TRUE(about.window()->isVisible());
    EXPECT_EQ(TVKAboutBoxWindowController::versionNumber(), version);
    EXPECT_EQ(about.versionTextField()->text(), "Version " + version);
    EXPECT_EQ(about.titleTextField()->text(), "Tarvek");

    QTextBrowser* credits = about.creditsTextView();
    EXPECT_TRUE(credits->toPlainText().contains("SQLite"));
    EXPECT_TRUE(credits->isReadOnly());
    QScrollBar* scroll = about.creditsScrollView()->verticalScrollBar();
    EXPECT_GT(scroll->maximum(), 0);  // more credits than the view shows: they scroll
    EXPECT_EQ(scroll->value(), 0);
    // Moved to the end first: the 0 read after loadCredits() can then only come from the reload
    // putting the view back at its start.
    scroll->setValue(scroll->maximum());
    about.loadCredits();
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_EQ(about.creditsScrollView()->fadeHeight(), 10);
}

TEST(AboutBox, LinksLeaveOnlyAsWebPagesAndTheViewFollowsNone) {
    TVKAboutBoxWindowController about({QUrl("https://example.com/help"), QUrl("https://example.com/terms")});
    QList<QUrl> opened;
    about.setUrlOpener([&](const QUrl& url) { opened << url; });
    about.showPanel();
    QTest::mouseClick(button(about.window(), "Help"), Qt::LeftButton);
    QTest::mouseClick(button(about.window(), "License Agreement"), Qt::LeftButton);

    QTextBrowser* credits = about.creditsTextView();
    const QString before = credits->toHtml();
    // The signal is emitted directly, so no link needs to exist in the credits. Of these four only
    // the https one is passed on; the file, script and relative addresses are dropped, which
    // leaves two button addresses and one link in opened.
    for (const char* link : {"https://www.sqlite.org/", "file:///etc/passwd", "javascript:alert(1)", "Credits.html"})
        emit credits->anchorClicked(QUrl(link));
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://example.com/help"), QUrl("https://example.com/terms"),
                                   QUrl("https://www.sqlite.org/")}));
    EXPECT_FALSE(credits->openLinks());
    EXPECT_FALSE(credits->openExternalLinks());
    // Unchanged HTML shows that no link replaced the document in the view itself.
    EXPECT_EQ(credits->toHtml(), before);
}

// Escape closes the box wherever the focus is in it, as it closes every dialog.
TEST(AboutBox, EscapeClosesIt) {
    TVKAboutBoxWindowController about;
    for (QWidget* target :
         {static_cast<QWidget*>(about.creditsTextView()), static_cast<QWidget*>(button(about.window(), "Help"))}) {
        // Shown anew in each round, so the second one also proves that a box closed by Escape
        // opens again.
        about.showPanel();
        ASSERT_TRUE(about.window()->isVisible());
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(about.window()->isVisible());
    }
}

}  // namespace
