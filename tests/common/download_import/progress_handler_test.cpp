// The window side of the progress notifications: what a handler takes from an
// update, what it does to an indicator, and what a dismissal or a cancel leaves.
#include "common/download_import/progress_handler.h"

#include "common/download_import/import_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Records what the handler last told the indicator. The numbers start at -1, outside the 0 to 100
// scale, so a value the handler really set to 0 can be told from one it never set.
struct FakeIndicator : ProgressIndicator {
    void setIndeterminate(bool value) override { indeterminate = value; }
    void setRange(double minimum, double maximum) override {
        ++rangeSets;
        min = minimum;
        max = maximum;
    }
    void setValue(double v) override { value = v; }
    void startAnimation() override { ++animations; }
    bool indeterminate = true;
    int rangeSets = 0, animations = 0;
    double min = -1, max = -1, value = -1;
};

// An import manager as far as its windows know it: the sender of its runs' notifications.
struct Manager : ImportStepHost {
    void nextStep() override {}
    void cancelImport() override {}
    std::shared_ptr<MessageLog> messageLog() override { return nullptr; }
    // Names this object as the run to listen to. The two post methods send under
    // tvk_importRunSender(this), so the object's address is what ties a handler to its manager.
    ImportRunEvents runs() const { return ImportRunEvents(this); }
    void postUpdate(const TVKDownloadProgressPtr& progress) const {
        // The shared pointer itself travels in the user info, so listeners see the sender's own
        // object and later changes to it.
        platform::NotificationCenter::defaultCenter().post(kKXUpdateProgressNotification, tvk_importRunSender(this), QVariant(),
                                                           {{kTVKDownloadProgressKey, QVariant::fromValue(progress)}});
    }
    void postDismiss() const {
        platform::NotificationCenter::defaultCenter().post(kKXDismissProgressNotification, tvk_importRunSender(this));
    }
};

// Shared by the tests below. It keeps no state, only an identity, so a handler left listening in
// one test would also hear the posts of the next.
const Manager manager;

void postUpdate(const TVKDownloadProgressPtr& progress) { manager.postUpdate(progress); }

TVKDownloadProgressPtr progressOf(quint64 current, quint64 max, const QString& message) {
    auto p = std::make_shared<TVKDownloadProgress>();
    p->setCurrentProgressValue(current);
    p->setMaxProgressValue(max);
    p->setMessage(message);
    return p;
}

class ProgressHandlerTest : public ::testing::Test {
protected:
    // The callback stores null pointers too, so the size of received counts updates and dismissals
    // together.
    void SetUp() override {
        handler.setProgressIndicator(&indicator);
        handler.setProgressCallback([this](const TVKDownloadProgressPtr& p) { received.push_back(p); });
    }
    // Declared before the handler and therefore destroyed after it, since the handler is given a
    // plain pointer to it.
    FakeIndicator indicator;
    ProgressHandler handler{manager.runs()};
    std::vector<TVKDownloadProgressPtr> received;
};

TEST_F(ProgressHandlerTest, UpdateShowsTheRunsProgressItself) {
    // The placeholders are filled from the progress values: 3 and 12 give "3 of 12", and 3 / 12
    // gives the 25 percent expected on the bar.
    const auto progress = progressOf(3, 12, QStringLiteral("$COUNT of $MAX_COUNT"));
    postUpdate(progress);
    EXPECT_TRUE(handler.showing());
    EXPECT_TRUE(handler.progressIndicatorDeterminate());
    EXPECT_EQ(handler.message(), QStringLiteral("3 of 12"));
    EXPECT_FALSE(indicator.indeterminate);
    EXPECT_EQ(indicator.min, 0.0);
    EXPECT_EQ(indicator.max, 100.0);
    EXPECT_DOUBLE_EQ(indicator.value, 25.0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], progress);  // the object itself, not a copy

    // Changes the object already posted; 6 of 12 moves the bar to 50.
    progress->setCurrentProgressValue(6);
    postUpdate(progress);
    EXPECT_EQ(indicator.rangeSets, 1);  // the range is set on the first determinate value only
    EXPECT_DOUBLE_EQ(indicator.value, 50.0);

    // The values 6 and 12 are still set, so this shows that the indeterminate flag wins over them.
    progress->setIsIndeterminate(true);
    postUpdate(progress);
    EXPECT_FALSE(handler.progressIndicatorDeterminate());
    EXPECT_TRUE(indicator.indeterminate);
    EXPECT_EQ(indicator.animations, 1);
}

TEST_F(ProgressHandlerTest, PercentagesAreKeptWithinZeroAndAHundred) {
    // Pairs of the percentage given and the value shown. NaN needs its own row because it compares
    // false with both bounds, so a plain clamp would let it through.
    const std::vector<std::pair<std::optional<double>, double>> cases = {{std::nullopt, 0.0},
                                                                         {42.5, 42.5},
                                                                         {-3.0, 0.0},
                                                                         {150.0, 100.0},
                                                                         {std::numeric_limits<double>::quiet_NaN(), 0.0},
                                                                         {std::numeric_limits<double>::infinity(), 100.0}};
    for (const auto& [given, shown] : cases) {
        handler.updateProgressTo(given);
        // In a failure message -999 stands for the case without a value.
        EXPECT_DOUBLE_EQ(indicator.value, shown) << (given ? *given : -999.0);
    }
    // A step past its maximum: the bar is full, the run goes on.
    postUpdate(progressOf(15, 10, QStringLiteral("over")));
    // 15 of 10 would be 150 percent, which is held at 100.
    EXPECT_DOUBLE_EQ(indicator.value, 100.0);
    EXPECT_TRUE(handler.showing());
}

TEST_F(ProgressHandlerTest, DismissalAfterADeterminateRunResetsTheIndicator) {
    int stateChanges = 0;
    handler.setStateObserver([&] { ++stateChanges; });
    postUpdate(progressOf(5, 10, QStringLiteral("half")));
    // The new message text adds no call of its own to the count.
    EXPECT_EQ(stateChanges, 2);  // showing and determinate
    manager.postDismiss();
    EXPECT_FALSE(handler.showing());
    EXPECT_FALSE(handler.progressIndicatorDeterminate());
    // The bar goes back to zero and to indeterminate, so half of this run does not show when the
    // next one starts.
    EXPECT_EQ(indicator.value, 0.0);
    EXPECT_TRUE(indicator.indeterminate);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1], nullptr);  // the manager's dismissal carries no progress
    // The dismissal turns both states back, two more calls on top of the first two.
    EXPECT_EQ(stateChanges, 4);
}

TEST_F(ProgressHandlerTest, CancelDismissesThenTellsTheManager) {
    postUpdate(progressOf(1, 4, QStringLiteral("x")));
    const void* sender = nullptr;
    bool hiddenFirst = false;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(kKXProgressCancelledNotification,
                                                                           [&](const platform::Notification& n) {
                                                                               sender = n.sender;
                                                                               // Read inside the observer because the order is
                                                                               // visible only there; once cancel() returns the
                                                                               // handler is hidden either way.
                                                                               hiddenFirst = !handler.showing();
                                                                           });
    handler.cancel();
    // Checked without waiting, so the notification has to be delivered before cancel() returns.
    // The sender is the handler, not the manager.
    EXPECT_EQ(sender, &handler);
    EXPECT_TRUE(hiddenFirst);
    EXPECT_EQ(received.back(), nullptr);
}

// The handler lives only in the inner block. The update and the dismissal posted after it must not
// reach its callback, which leaves the count at the one call made inside.
TEST(ProgressHandler, StopsListeningWhenItGoesAway) {
    int calls = 0;
    {
        ProgressHandler handler(manager.runs());
        handler.setProgressCallback([&](const TVKDownloadProgressPtr&) { ++calls; });
        postUpdate(progressOf(1, 2, QString()));
    }
    postUpdate(progressOf(1, 2, QString()));
    manager.postDismiss();
    EXPECT_EQ(calls, 1);
}

TEST(ProgressHandler, HearsOnlyItsOwnManager) {
    // Posts under the same notification names as the shared manager, so only the sender can keep
    // the two apart.
    const Manager other;
    int calls = 0;
    ProgressHandler handler(manager.runs());
    handler.setProgressCallback([&](const TVKDownloadProgressPtr&) { ++calls; });
    ProgressHandler none{ImportRunEvents()};  // a window without downloads hears nothing
    // Adds 100 rather than 1, so a wrong total also tells which of the two handlers was called.
    none.setProgressCallback([&](const TVKDownloadProgressPtr&) { calls += 100; });

    other.postUpdate(progressOf(1, 2, QStringLiteral("theirs")));
    other.postDismiss();
    // An update without a sender must reach neither handler, not even the one built without a
    // manager.
    platform::NotificationCenter::defaultCenter().post(kKXUpdateProgressNotification, nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(handler.showing());
    // Shows that the silence above came from the sender and not from a deaf handler. A total of 1,
    // not 101, means the other handler still heard nothing.
    postUpdate(progressOf(1, 2, QStringLiteral("ours")));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(handler.message(), QStringLiteral("ours"));
}

}  // namespace
