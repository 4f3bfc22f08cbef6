// The ranking detail pane over a real store file: which rankings a range lists, the
// rank of the last ranking day, the tables' order and colours, the boxes, ticks kept
// from load to load, and a load replaced by a newer one.
#include "desktop/modules/analysis/ranking_detail_summary.h"
#include "desktop/modules/analysis/ranking_table_view.h"
#include "desktop/modules/details/configure_product_popover.h"

#include "desktop/kit/popover.h"

#include "common/model/product_group.h"
#include "desktop/kit/silk_buttons.h"
#include "desktop/kit/theme/theme.h"

#include "../module_test_support.h"
#include "support/analytics_fixture.h"

#include <QClipboard>
#include <QLabel>
#include <QPushButton>

using platform::Date;
using platform::store::ObjectId;
using testing_support::AnalyticsBuilder;
using testing_support::kDE;
using testing_support::kUS;
using testing_support::pacific;

namespace {

// The last ranking download: 09:00 Pacific on 10 March 2013.
const Date kLastUpdate = pacific(2013, 3, 10, 9);

QStringList categories(const TVKRankingTableView* table) {
    QStringList out;
    for (const auto& row : table->controller().summaries()) out << row.value("category").toString();
    return out;
}

QStringList titles(const QList<TVKRankingTableView*>& tables) {
    QStringList out;
    for (const auto* table : tables) out << table->title();
    return out;
}

QStringList rankingIds(const QList<QVariantMap>& rows) {
    QStringList out;
    for (const auto& row : rows) out << row.value("rankingId").toString();
    return out;
}

class RankingDetailSummary : public module_test::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        pane = std::make_unique<TVKRankingDetailSummaryViewController>(services, context);
        pane->resize(520, 700);
        pane->show();
    }
    void TearDown() override {
        pane.reset();
        ModuleTest::TearDown();
    }

    // A product without an account (so equal names stay equal), last ranked at kLastUpdate.
    ObjectId product(const QString& name, const QString& graphColor = QString()) {
        return inStore([&](const ManagedObjectContextPtr& c) {
            auto p = addProduct(c, nullptr, name);
            p->setLastRankingServerUpdateDate(kLastUpdate);
            if (!graphColor.isEmpty()) p->setGraphColor(graphColor);
            return permanentId(c, p);
        });
    }
    ObjectId competitor(const ObjectId& of, const QString& name) {
        return inStore([&](const ManagedObjectContextPtr& c) {
            auto p = std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, of));
            auto rival = AnalyticsBuilder(c).competitor(p, name);
            rival->setLastRankingServerUpdateDate(kLastUpdate);
            return permanentId(c, rival);
        });
    }
    // Rankings of one chart (genre, country) of the product or competitor at the dates.
    void rank(const ObjectId& owner, const QString& entity, const QList<Date>& dates, qint64 rankValue,
              const QString& genre = "6014", qint64 country = kUS) {
        inStoreDo([&](const ManagedObjectContextPtr& c) {
            AnalyticsBuilder b(c);
            for (const Date& d : dates) b.ranking(entity, tvk_existingObjectWithId(c, owner), d, country, rankValue, genre);
        });
    }
    static QList<Date> days(int from, int to) {
        QList<Date> out;
        for (int d = from; d <= to; ++d) out << pacific(2013, 3, d);
        return out;
    }

    std::shared_ptr<ProductGroup> group(const QList<ObjectId>& ids) {
        ProductGroup::ProductList products;
        for (const auto& id : ids) products << inWindow<TVKProduct>(id);
        return ProductGroup::productGroupWithProducts(products);
    }
    void start(const std::shared_ptr<ProductGroup>& g, qint64 country, const Date& from, const Date& to) {
        pane->reloadDataForProductGroup(g, StoreFront::storeFrontForCountryIdentifier(country), from, to);
    }
    // Reloads and waits for the load to be shown.
    void load(const std::shared_ptr<ProductGroup>& g, qint64 country = kUS, const Date& from = pacific(2013, 3, 1),
              const Date& to = pacific(2013, 3, 10, 23, 59)) {
        const int before = pane->loadsApplied();
        start(g, country, from, to);
        ASSERT_TRUE(module_test::waitFor([&] { return pane->loadsApplied() > before; }));
    }
    bool shows(QWidget* box) const { return box->isVisibleTo(pane.get()); }

    std::unique_ptr<TVKRankingDetailSummaryViewController> pane;
};

TEST_F(RankingDetailSummary, ShortRangesListHourlyRankingsLongerOnesDaily) {
    const ObjectId alpha = product("Alpha");
    rank(alpha, "TVKAppRankingDay", days(1, 10), 10, "6014");
    rank(alpha, "TVKAppRankingHour", {pacific(2013, 3, 9, 1), pacific(2013, 3, 9, 5), kLastUpdate}, 21, "6016");
    const auto g = group({alpha});

    struct Case {
        const char* name;
        Date from, to;
        bool hourly;
    };
    const Case cases[] = {
        {"one day", pacific(2013, 3, 9), pacific(2013, 3, 9, 23, 59), true},
        {"three days", pacific(2013, 3, 7), pacific(2013, 3, 10), true},
        {"four days", pacific(2013, 3, 6), pacific(2013, 3, 10), false},
        {"ten days", pacific(2013, 3, 1), pacific(2013, 3, 10, 23, 59), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(g, kUS, c.from, c.to);
        ASSERT_EQ(pane->rankTables().size(), 1);
        const auto rows = pane->rankTables().first()->controller().summaries();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().value("category").toString().startsWith("Entertainment"), c.hourly)
            << rows.first().value("category").toString().toStdString();
        // The hourly chart has a place at 09:00 on the last day; the daily one has no hour then.
        EXPECT_EQ(rows.first().value("rank").toLongLong(), c.hourly ? 21 : 0);
    }
}

TEST_F(RankingDetailSummary, RanksComeFromTheLastRankingDay) {
    const ObjectId alpha = product("Alpha");
    // Three charts ranked on 5 March; on the last ranking day one is ranked at the last
    // hour, one only earlier that day, one not at all.
    for (const QString genre : {"6014", "6016", "6017"}) rank(alpha, "TVKAppRankingDay", {pacific(2013, 3, 5)}, 50, genre);
    QList<Date> hours;
    for (int h = 1; h <= 9; ++h) hours << pacific(2013, 3, 10, h);
    rank(alpha, "TVKAppRankingHour", hours, 5, "6014");
    rank(alpha, "TVKAppRankingHour", {pacific(2013, 3, 10, 2)}, 7, "6016");

    load(group({alpha}), kUS, pacific(2013, 3, 1), pacific(2013, 3, 6, 23, 59));
    ASSERT_EQ(pane->rankTables().size(), 1);
    const auto* table = pane->rankTables().first();
    QStringList ranks;
    for (const auto& row : table->controller().summaries())
        ranks << row.value("rank").toString() + "/" + row.value("sortableRank").toString();
    // Ranked at the last hour first; out of the chart at the last hour (0) next; no
    // place that day (no sortable rank) last.
    EXPECT_EQ(ranks, (QStringList{"5/5", "0/0", "0/"}));
    EXPECT_TRUE(categories(table).at(0).startsWith("Games"));
    EXPECT_EQ(table->height(), 116);
}

TEST_F(RankingDetailSummary, OneTablePerProductAndStoreFrontInNameOrder) {
    const ObjectId alpha = product("Alpha", "#ff0000");
    const ObjectId beta = product("beta");
    const ObjectId echoLow = product("Echo");
    const ObjectId echoHigh = product("Echo");
    rank(alpha, "TVKAppRankingDay", days(1, 3), 9);
    rank(alpha, "TVKAppRankingHour", {kLastUpdate}, 9);
    rank(beta, "TVKAppRankingDay", days(1, 3), 4);
    rank(echoLow, "TVKAppRankingDay", days(1, 3), 7);
    rank(echoLow, "TVKAppRankingHour", {kLastUpdate}, 7);
    rank(echoHigh, "TVKAppRankingDay", days(1, 3), 3);
    rank(echoHigh, "TVKAppRankingHour", {kLastUpdate}, 3);

    load(group({echoLow, beta, echoHigh, alpha}));
    // A lower-case name sorts among the others; equal names (both shown with their type)
    // by the rank shown.
    EXPECT_EQ(titles(pane->rankTables()),
              (QStringList{"Alpha \u2013 United States", "beta \u2013 United States", "Echo (iPhone) \u2013 United States",
                           "Echo (iPhone) \u2013 United States"}));
    EXPECT_EQ(pane->rankTables().at(2)->controller().summaries().first().value("rank").toLongLong(), 3);
    // A product's own graph colour is its first row's colour.
    EXPECT_EQ(pane->rankTables().first()->controller().summaries().first().value("color").value<QColor>(), QColor(Qt::red));
}

TEST_F(RankingDetailSummary, BoxesForMissingRankingsAndCompetitors) {
    const ObjectId alpha = product("Alpha");
    const ObjectId bravo = product("Bravo");
    const ObjectId quiet = product("Quiet");
    const ObjectId rivalled = product("Rivalled");
    for (const auto& id : {alpha, bravo, rivalled}) rank(id, "TVKAppRankingDay", days(1, 3), 12);
    const ObjectId rival = competitor(rivalled, "Rival");
    rank(rival, "TVKCompetitiveRankingDay", days(1, 3), 30);

    struct Case {
        const char* name;
        QList<ObjectId> products;
        bool noRanks, noCompetition, multiNoCompetition;
        int competitorTables;
    };
    const Case cases[] = {
        {"one product without competitors", {alpha}, false, true, false, 0},
        {"two products without competitors", {alpha, bravo}, false, false, true, 0},
        {"a product with a ranked competitor", {rivalled}, false, false, false, 1},
        {"a product without rankings", {quiet}, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(group(c.products));
        EXPECT_EQ(shows(pane->noRanksView()), c.noRanks);
        EXPECT_EQ(pane->rankTables().isEmpty(), c.noRanks);
        EXPECT_EQ(shows(pane->noCompetitionView()), c.noCompetition);
        EXPECT_EQ(shows(pane->multiProductNoCompetitionView()), c.multiNoCompetition);
        EXPECT_EQ(pane->competitiveRankTables().size(), c.competitorTables);
    }

    // The competitor's table is titled by its name and coloured from the hue-turned palette.
    load(group({rivalled}));
    const auto* rivalTable = pane->competitiveRankTables().first();
    EXPECT_EQ(rivalTable->title(), "Rival \u2013 United States");
    TVKColorStrategy own(TVKColorList::currentGraphColors(*defaults));
    own.reserveNextColor();
    EXPECT_EQ(rivalTable->controller().summaries().first().value("color").value<QColor>(),
              own.oppositeColorStrategy().reserveNextColor());
    EXPECT_EQ(rankingIds(pane->selectedRanks()).size(), 2);  // own rows first, then the competitor's

    // "Add a Competitor..." opens the product's configuration pop-over, where its "+"
    // adds the competitor whose store address the user copied.
    load(group({alpha}));
    EXPECT_EQ(pane->addCompetitorButton()->text(), "Add a Competitor...");
    QTest::mouseClick(pane->addCompetitorButton(), Qt::LeftButton);
    TVKConfigureProductController* configure = pane->configureProductController();
    ASSERT_TRUE(configure);
    ASSERT_TRUE(configure->popover());
    EXPECT_TRUE(configure->popover()->isVisible());
    EXPECT_EQ(configure->product()->objectId(), alpha);
    QApplication::clipboard()->setText(QStringLiteral("https://apps.example.com/us/app/rival/id310633997"));
    QPushButton* add = nullptr;
    for (auto* button : configure->view()->findChildren<QPushButton*>())
        if (button->accessibleName() == "Add Competitor") add = button;
    ASSERT_TRUE(add);
    QTest::mouseClick(add, Qt::LeftButton);
    const auto followed = inWindow<TVKProduct>(alpha)->competitiveProducts();
    ASSERT_EQ(followed.size(), 1);
    EXPECT_EQ(followed.first()->appleIdentifier(), "310633997");
    configure->popover()->close();
    // Saved through to the store, where the pane's next load reads.
    const qint64 stored = inStore([&](const ManagedObjectContextPtr& c) {
        return qint64(std::dynamic_pointer_cast<TVKProduct>(tvk_existingObjectWithId(c, alpha))->competitiveProducts().size());
    });
    EXPECT_EQ(stored, 1);

    // Followed, but not ranked yet: the box says that, and still offers another.
    const auto boxTexts = [&] {
        QStringList texts;
        for (const QLabel* label : pane->noCompetitionView()->findChildren<QLabel*>()) texts << label->text();
        return texts;
    };
    EXPECT_TRUE(boxTexts().contains("No competitors are followed for this product yet."));
    load(group({alpha}));
    EXPECT_TRUE(shows(pane->noCompetitionView()));
    EXPECT_FALSE(boxTexts().contains("No competitors are followed for this product yet."));
    EXPECT_TRUE(boxTexts().contains("The competitor followed has no rankings here yet.")) << boxTexts().join('|').toStdString();
}

TEST_F(RankingDetailSummary, UntickedRowsStayUntickedAcrossRangesAndStoreFronts) {
    const ObjectId alpha = product("Alpha");
    rank(alpha, "TVKAppRankingDay", days(1, 10), 10, "6014");
    rank(alpha, "TVKAppRankingDay", days(1, 10), 20, "6016");
    rank(alpha, "TVKAppRankingDay", days(1, 10), 30, "6014", kDE);
    // Games is placed at the last hour, so it is the table's first row.
    rank(alpha, "TVKAppRankingHour", {kLastUpdate}, 10, "6014");
    rank(alpha, "TVKAppRankingHour", {pacific(2013, 3, 9, 4)}, 20, "6016");
    const auto g = group({alpha});
    int reports = 0;
    pane->setOnSelectedRanksChanged([&](TVKRankingDetailSummaryViewController* from) {
        EXPECT_EQ(from, pane.get());
        ++reports;
    });

    load(g);
    ASSERT_EQ(pane->rankTables().size(), 1);
    const QString games = pane->rankTables().first()->controller().summaries().first().value("rankingId").toString();
    const QString entertainment = pane->rankTables().first()->controller().summaries().at(1).value("rankingId").toString();
    QTest::mouseClick(pane->rankTables().first()->tickBoxes().first(), Qt::LeftButton);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(rankingIds(pane->selectedRanks()), QStringList{entertainment});

    struct Step {
        const char* name;
        qint64 country;
        Date from, to;
        QStringList selected;
    };
    const Step steps[] = {
        {"another range", kUS, pacific(2013, 3, 2), pacific(2013, 3, 8), {entertainment}},
        {"a range without that chart", kUS, pacific(2013, 3, 9), pacific(2013, 3, 9, 23, 59), {entertainment}},
        {"back to the first range", kUS, pacific(2013, 3, 1), pacific(2013, 3, 10, 23, 59), {entertainment}},
        {"another store front", kDE, pacific(2013, 3, 1), pacific(2013, 3, 10, 23, 59), {}},
        {"back to the first store front", kUS, pacific(2013, 3, 1), pacific(2013, 3, 10, 23, 59), {entertainment}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        load(g, s.country, s.from, s.to);
        if (s.country == kDE) {
            // The German chart is new to the pane: it starts ticked.
            ASSERT_EQ(pane->selectedRanks().size(), 1);
            EXPECT_NE(pane->selectedRanks().first().value("rankingId").toString(), games);
        } else {
            EXPECT_EQ(rankingIds(pane->selectedRanks()), s.selected);
        }
    }
    EXPECT_FALSE(pane->rankTables().first()->tickBoxes().first()->isChecked());
    EXPECT_EQ(reports, 1);  // loads report nothing; only a person's ticks do

    // Ticking it again is kept as well.
    QTest::mouseClick(pane->rankTables().first()->tickBoxes().first(), Qt::LeftButton);
    load(g, kDE);
    load(g);
    EXPECT_EQ(rankingIds(pane->selectedRanks()), (QStringList{games, entertainment}));
}

TEST_F(RankingDetailSummary, ANewerLoadReplacesTheOneRunning) {
    const ObjectId alpha = product("Alpha");
    rank(alpha, "TVKAppRankingDay", days(1, 3), 10, "6014", kUS);
    rank(alpha, "TVKAppRankingDay", days(1, 3), 10, "6014", kDE);
    const auto g = group({alpha});

    start(g, kUS, pacific(2013, 3, 1), pacific(2013, 3, 10));
    load(g, kDE);
    QTest::qWait(200);
    EXPECT_EQ(pane->loadsApplied(), 1);
    EXPECT_EQ(titles(pane->rankTables()), QStringList{"Alpha \u2013 Germany"});

    // A selection with nothing to load drops the load still under way for the one before.
    start(g, kUS, pacific(2013, 3, 1), pacific(2013, 3, 10));
    start(group({}), kUS, pacific(2013, 3, 1), pacific(2013, 3, 10));
    QTest::qWait(300);
    EXPECT_EQ(pane->loadsApplied(), 1);
    EXPECT_TRUE(pane->rankTables().isEmpty());
    EXPECT_TRUE(shows(pane->noCompetitionView()));  // the box shown before stays
}

TEST(RankingTableView, HeightFollowsItsRows) {
    TVKRankingTableView table;
    EXPECT_EQ(table.height(), 38);
    table.setSummaries({{{"rankingId", "a"}, {"sortableRank", 1}}, {{"rankingId", "b"}, {"sortableRank", 2}}});
    EXPECT_EQ(table.height(), 90);
    EXPECT_EQ(table.tickBoxes().size(), 2);
}

}  // namespace
