// The split editor's state without a window: what the query answers for a share, and
// the model's changes, kept in the store or refused by it.
#include "desktop/modules/finances/partner_splits_model.h"

#include "desktop/modules/finances/partner_shares.h"
#include "desktop/modules/module_test_support.h"
#include "desktop/shell/alerts.h"
#include "platform/foundation/clock.h"

#include <QSignalSpy>
#include <QTimeZone>

using namespace module_test;

namespace {

// The first sale of the shared app, long before any split starts.
platform::Date firstSaleDay() {
    // The zone is named, so the instant is the same whatever zone the machine is set to.
    const QDateTime t(QDate(2014, 1, 2), QTime(10, 0), QTimeZone("America/Los_Angeles"));
    return platform::Date::fromUnixMilliseconds(double(t.toMSecsSinceEpoch()));
}

// Makes one share in the store, with a sales split and an ad split at 0.5, and opens the model on
// it through the window's context. A test changes things through the model, then compares shown(),
// what the model holds, with stored(), what was really saved.
class PartnerSplitsModelTest : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        services.alerts = std::make_shared<Alerts>();
        share = inStore([&](const ManagedObjectContextPtr& c) {
            auto account = tvk_insertIntoContext<TVKConnectAccount>(c);
            auto partner = tvk_insertIntoContext<TVKPartner>(c);
            partner->setName(QStringLiteral("Acme"));
            partner->setConnectAccount(account);
            auto app = addProduct(c, account, QStringLiteral("Alpha"));
            app->setFirstSaleDate(firstSaleDay());
            auto made = partner_shares::addShare(partner, app, platform::Clock::current().now(), c);
            for (const auto& split : made->splits()) permanentId(c, split);
            // Only the id leaves the block, since the objects belong to the context c; the
            // window's context finds its own object by that id.
            return permanentId(c, made);
        });
        // Lets events queued by the store's write run before the model is built.
        QApplication::processEvents();
        model = std::make_unique<TVKPartnerSplitsModel>(context, services.alerts);
        model->setShare(inWindow<TVKPartnerShare>(share));
    }
    // The stored values of the share's splits of a type, oldest first.
    QStringList stored(qint64 type) {
        // Read through the store's side and not the window's context, so a change that is not
        // saved yet does not show here. A split without a value gives "-".
        return inStore([&](const ManagedObjectContextPtr& c) {
            QStringList out;
            auto s = std::dynamic_pointer_cast<TVKPartnerShare>(tvk_existingObjectWithId(c, share));
            for (const auto& split : partner_shares::splitsOfType(s, type))
                out << (split->calculationValue() ? split->calculationValue()->toString() : QStringLiteral("-"));
            return out;
        });
    }
    QStringList shown() const {
        QStringList out;
        for (const auto& line : model->state().lines) out << line.value;
        return out;
    }

    ObjectId share;
    std::unique_ptr<TVKPartnerSplitsModel> model;
};

TEST_F(PartnerSplitsModelTest, TheStateFollowsTheShareAndTheTypeShown) {
    EXPECT_TRUE(model->state().hasShare);
    EXPECT_TRUE(model->state().simple);
    EXPECT_EQ(model->state().simpleValue, "0.5");
    EXPECT_EQ(shown(), QStringList{"0.5"});

    // A second dated sales split makes the share complex; the ad splits stay one.
    ASSERT_EQ(model->addSplit(), 1);
    // Two sales splits are enough to make the whole share complex, though its ad side still has
    // one.
    EXPECT_FALSE(model->state().simple);
    EXPECT_TRUE(model->state().simpleValue.isEmpty());
    EXPECT_EQ(shown(), (QStringList{"0.5", "0.5"}));
    // Segment 0 lists the sales splits and segment 1 the ad splits.
    model->setSegment(1);
    EXPECT_EQ(shown(), QStringList{"0.5"});

    // A share gone from the window's context is no share: nothing to edit.
    const auto gone = inWindow<TVKPartnerShare>(share);
    // Deleted in the window's context only and never saved; the rollback at the end takes it back.
    ASSERT_TRUE(tvk_delete(gone));
    model->reload();
    EXPECT_FALSE(model->state().hasShare);
    // Simple is also the answer when there is no share, so it says nothing about whether there is
    // something to edit; hasShare does.
    EXPECT_TRUE(model->state().simple);
    EXPECT_TRUE(model->state().lines.isEmpty());
    // Otherwise the result is the row of the new split, so -1 cannot be mistaken for one.
    EXPECT_EQ(model->addSplit(), -1);
    EXPECT_FALSE(model->setSimpleSplitValue(QStringLiteral("0.3")));
    context->rollback();
}

TEST_F(PartnerSplitsModelTest, ChangesReachTheStoreAndTextsThatAreNoSplitChangeNothing) {
    QSignalSpy told(model.get(), &TVKPartnerSplitsModel::splitsChanged);
    EXPECT_FALSE(model->setSimpleSplitValue(QStringLiteral("half")));
    // 150% reads as 1.5, which is above the whole.
    EXPECT_FALSE(model->setSimpleSplitValue(QStringLiteral("150%")));
    EXPECT_EQ(told.count(), 0);

    // True means that the text was taken. The save follows later, so the store is polled, and both
    // types must hold the value.
    EXPECT_TRUE(model->setSimpleSplitValue(QStringLiteral("25%")));
    ASSERT_TRUE(waitFor([&] { return stored(0) == QStringList{"0.25"} && stored(1) == QStringList{"0.25"}; }))
        << stored(0).join(',').toStdString() << " / " << stored(1).join(',').toStdString();

    ASSERT_EQ(model->addSplit(), 1);
    EXPECT_TRUE(model->setSplitValue(1, QStringLiteral("0.75")));
    EXPECT_FALSE(model->setSplitValue(1, QStringLiteral("x")));
    // Only rows 0 and 1 exist; a row out of range is refused like a bad text.
    EXPECT_FALSE(model->setSplitValue(5, QStringLiteral("0.1")));
    ASSERT_TRUE(waitFor([&] { return stored(0) == QStringList({"0.25", "0.75"}); })) << stored(0).join(',').toStdString();

    EXPECT_TRUE(model->deleteSplit(0));
    EXPECT_FALSE(model->deleteSplit(3));
    ASSERT_TRUE(waitFor([&] { return stored(0) == QStringList{"0.75"}; })) << stored(0).join(',').toStdString();
    EXPECT_EQ(shown(), QStringList{"0.75"});
    // Four changes were taken: the simple value, the added split, its new value and the deletion.
    // More signals are allowed, fewer would leave a view out of date.
    EXPECT_GE(told.count(), 4);
    EXPECT_TRUE(services.alerts->recorded().isEmpty());
}

TEST_F(PartnerSplitsModelTest, ARefusedChangeIsToldOnceAndTheTabHearsToLoadWhatTheStoreHolds) {
    // Queued ahead, because the alert comes up while the test is waiting.
    services.alerts->answerNextWith(0);
    // The trigger stops each UPDATE of a split inside SQLite, so reading still works and its
    // message is what the alert must pass on.
    refuse(document->storePath(),
           "CREATE TRIGGER refuse BEFORE UPDATE ON TVKPartnerSplit BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    QSignalSpy told(model.get(), &TVKPartnerSplitsModel::splitsChanged);

    // Still true: the value itself is valid, and the store's refusal is only known after the call
    // has returned.
    EXPECT_TRUE(model->setSimpleSplitValue(QStringLiteral("0.1")));
    ASSERT_TRUE(waitFor([&] { return !services.alerts->recorded().isEmpty(); }));
    // Once when changed, once more when refused.
    ASSERT_TRUE(waitFor([&] { return told.count() == 2; }));
    // Gives a second alert the chance to turn up before exactly one is counted.
    QApplication::processEvents();
    ASSERT_EQ(services.alerts->recorded().size(), 1);
    EXPECT_EQ(services.alerts->recorded().first().message, "Your change could not be saved.");
    EXPECT_TRUE(services.alerts->recorded().first().information.contains("disk is full"));
    EXPECT_EQ(stored(0), QStringList{"0.5"});
    // The window's context holds the store's value again.
    model->reload();
    EXPECT_EQ(model->state().simpleValue, "0.5");
    // Taken away again so that splits can be updated once more.
    refuse(document->storePath(), "DROP TRIGGER refuse;");
}

}  // namespace
