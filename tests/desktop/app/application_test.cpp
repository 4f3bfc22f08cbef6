// The quit around the document: a quit asked for while the document is built.
#include "desktop/app/application.h"
#include "desktop/app/tarvek_document.h"

#include "platform/foundation/user_defaults.h"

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
    platform::UserDefaults defaults(home.filePath("defaults"));
    TarvekDocument::Environment environment;
    environment.defaults = &defaults;
    TarvekDocument::asyncCreate(home.filePath("Data"), environment, {}, [&](std::shared_ptr<TarvekDocument> document) {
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
    platform::UserDefaults defaults(home.filePath("defaults"));
    TarvekDocument::Environment environment;
    environment.defaults = &defaults;
    quit.setDocument(TarvekDocument::create(home.filePath("Data"), environment));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(quit.mayQuit());
    EXPECT_EQ(quits, 0);
}
