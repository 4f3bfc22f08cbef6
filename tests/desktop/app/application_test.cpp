// The quit around the document: a quit asked for while the document is built.
#include "desktop/app/application.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

void processEventsUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

// The quit refused for want of a document is asked again once the document is
// there, and then goes through.
TEST(QuitPermission, AQuitRefusedWhileTheDocumentIsBuiltIsAskedAgainWhenItIsReady) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    int quits = 0;
    desktop::QuitPermission quit([&] {
        ++quits;
        EXPECT_TRUE(quit.mayQuit());
    });
    bool built = false;
    desktop::asyncCreateDocument(home.filePath("Data"), {}, [&](std::shared_ptr<TVKDocument> document) {
        quit.setDocument(std::move(document));
        built = true;
    });
    EXPECT_FALSE(quit.mayQuit());
    EXPECT_FALSE(quit.mayQuit());  // asked twice, retried once
    EXPECT_EQ(quits, 0);
    processEventsUntil([&] { return built; });
    ASSERT_TRUE(built);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(quit.mayQuit());
    EXPECT_EQ(quits, 1);
}

TEST(QuitPermission, NoQuitIsAskedForWhenNoneWasRefused) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    int quits = 0;
    desktop::QuitPermission quit([&] { ++quits; });
    quit.setDocument(std::make_shared<TVKDocument>(home.filePath("Data")));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(quit.mayQuit());
    EXPECT_EQ(quits, 0);
}
