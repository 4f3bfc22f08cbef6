// The lookup a competitor's refresh is given: it asks the configured store and
// answers on the main queue with the name and the artwork's bytes.
#include "store_steps_fixture.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

namespace {

using namespace store_steps_fixture;

class CompetitorLookupTest : public StoreStepsTest {
protected:
    std::optional<std::optional<TVKCompetitiveProductInfo>> ask(const QString& id, const QString& country) {
        std::optional<std::optional<TVKCompetitiveProductInfo>> answer;
        bool onMain = false;
        remotes->competitorLookup()(id, country, [&](std::optional<TVKCompetitiveProductInfo> info) {
            onMain = QThread::currentThread() == qApp->thread();
            answer = std::move(info);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
        EXPECT_TRUE(onMain);
        return answer;
    }
};

TEST_F(CompetitorLookupTest, AsksTheConfiguredStoreForNameAndArtwork) {
    publicStore.setLookup(QStringLiteral("JP"), QStringLiteral("555"),
                          {{"trackName", "Rival"}, {"artworkUrl100", service.url("/art/rival.png").toString()}});
    const QByteArray icon = testing_support::pngBytes(4, 4, Qt::green);
    publicStore.setPath(QStringLiteral("/art/rival.png"), store_fakes::png(icon));
    const auto found = ask(QStringLiteral("555"), QStringLiteral("JP"));
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->name, QStringLiteral("Rival"));
    EXPECT_EQ((*found)->iconData, icon);

    // A failed lookup answers nothing; the refresh then keeps what it has.
    publicStore.setLookupAnswer(QStringLiteral("US"), QStringLiteral("556"), store_fakes::Answer(500, "down"));
    const auto failed = ask(QStringLiteral("556"), QStringLiteral("US"));
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->has_value());
}

// A competitor named by a megabyte of digits, a web address or letters gets no
// lookup address: it answers nothing, unasked, and is told once, cut.
TEST_F(CompetitorLookupTest, AnIdentifierTheStoreCannotKnowIsNotLookedUp) {
    for (const QString& id : {QString(1 << 20, u'5'), QStringLiteral("https://store.test/app/id555"), QStringLiteral("12ab")}) {
        SCOPED_TRACE(id.left(30).toStdString());
        service.reset();
        testing_support::CapturedLog log;
        const auto answer = ask(id, QStringLiteral("US"));
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->has_value());
        EXPECT_TRUE(service.requests().isEmpty());
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].contains(id.left(20)));
        EXPECT_LE(log.lines()[0].size(), 200);
    }
}

}  // namespace
