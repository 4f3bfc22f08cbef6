// The Stats module's figures against the store: on the shared analytics sample,
// grown into one account with more apps, an in-app purchase and a subscription, a
// hidden app and a free app, its cached totals rebuilt in euros, every widget's
// figures of each of the six ranges equal sums the test makes from the store file
// with its own SQL: revenue to the cent, units exactly.
#include "desktop/modules/stats/stats_query.h"

#include "common/analytics/calculations.h"
#include "common/model/tvk_product.h"

#include "support/analytics_fixture.h"

#include <sqlite3.h>

#include <algorithm>

using platform::Decimal;
using testing_support::AnalyticsBuilder;
using testing_support::pacific;

// Compares the decimals by value and not by their text, and prints both on failure. The arguments
// appear twice in the expansion, so they should have no side effects.
#define EXPECT_DEC_EQ(a, b) EXPECT_TRUE((a) == (b)) << (a).toString().toStdString() << " != " << (b).toString().toStdString()

namespace {

// One product's row as the test's SQL reads it.
struct Row {
    // A parent of 0 means the product has none, because the query turns a NULL parent into 0.
    qint64 pk = 0, parent = 0, type = 0;
    bool hidden = false;
    QString name;
    Decimal revenue, withAds, ads;
    qint64 units = 0;
};

// The amount is read as text and parsed, never through a double, so that cents compare exactly.
// NULL becomes the default Decimal, as happens for a product without a totals row.
Decimal columnDecimal(sqlite3_stmt* s, int i) {
    if (sqlite3_column_type(s, i) == SQLITE_NULL) return Decimal();
    return Decimal::fromString(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i))));
}

class StatsStoreSums : public testing_support::AnalyticsStoreFixture {
protected:
    void SetUp() override {
        AnalyticsStoreFixture::SetUp();
        // The sample is made first, because its products a, b and c join the account below.
        const Sample s = sample();
        on([&] {
            AnalyticsBuilder b(context);
            account = tvk_insertIntoContext<TVKConnectAccount>(context);
            account->setName("Account");
            account->setLastSaleDate(pacific(2013, 3, 10));
            // Gives a product its type, its account and an empty totals row, and returns it so
            // that the call can be nested in others. The query in rows() reaches the figures
            // through that totals row.
            const auto add = [&](const std::shared_ptr<TVKProduct>& p, qint64 type) {
                p->setProductTypeIdentifier(type);
                p->setConnectAccount(account);
                tvk_insertIntoContext<TVKProductTotals>(context)->setProduct(p);
                return p;
            };
            // Records one day's sales, with the same number as paid units and as units with
            // revenue. The amounts are in US dollars and become euros only in the rebuild.
            const auto sale = [&](const std::shared_ptr<TVKProduct>& p, const platform::Date& day, qint64 units,
                                  const char* usd) {
                b.daily(
                    p, day,
                    {{"paidUnits", units}, {"totalUnitsWithRevenue", units}, {"totalRevenueInUSD", testing_support::decv(usd)}});
            };
            for (const auto& p : {s.a, s.b, s.c}) add(p, TVKProduct::kTypeIPhoneApp);
            const auto d = add(b.product("D"), TVKProduct::kTypeIPadApp);
            sale(d, pacific(2013, 3, 9), 4, "4.37");
            sale(d, pacific(2013, 2, 20), 3, "3.11");
            sale(d, pacific(2012, 12, 1), 2, "2.50");
            const auto e = add(b.product("E"), TVKProduct::kTypeMacApp);
            sale(e, pacific(2013, 3, 8), 6, "12.99");
            sale(e, pacific(2012, 6, 1), 5, "5.55");
            const auto f = add(b.product("F"), TVKProduct::kTypeIPhoneApp);
            sale(f, pacific(2013, 3, 7), 1, "0.99");
            sale(f, pacific(2013, 2, 1), 9, "9.99");
            const auto g = add(b.product("G"), TVKProduct::kTypeUniversalApp);
            sale(g, pacific(2013, 3, 6), 2, "1.98");
            sale(g, pacific(2012, 1, 15), 7, "70.07");
            sale(add(b.product("H"), TVKProduct::kTypeIPhoneApp), pacific(2013, 3, 5), 3, "2.97");
            sale(add(b.product("I"), TVKProduct::kTypeIBook), pacific(2013, 3, 10), 1, "0.70");
            const auto coins = add(b.product("A Coins"), TVKProduct::kTypeInAppPurchase);
            // The purchase belongs to one of the sample's apps, so its revenue must show up in
            // that app's bar and not in one of its own.
            coins->setParent(s.a);
            sale(coins, pacific(2013, 3, 9), 10, "19.90");
            sale(coins, pacific(2012, 10, 1), 5, "9.95");
            const auto sub = add(b.product("E Club"), TVKProduct::kTypeInAppSubscription);
            sub->setParent(e);
            // Seven days that end on 10 March begin on 4 March, so this sale lies one day before
            // them.
            sale(sub, pacific(2013, 3, 3), 2, "5.98");
            const auto hidden = add(b.product("Hidden"), TVKProduct::kTypeIPhoneApp);
            // With 50 units and 99.99 in a single sale, the hidden app would clearly change the
            // totals and the top five if it were counted.
            hidden->setHiddenApp(true);
            sale(hidden, pacific(2013, 3, 9), 50, "99.99");
            b.daily(add(b.product("Free"), TVKProduct::kTypeIPhoneApp), pacific(2013, 3, 8), {{"freeUnits", qint64(100)}});
            // The rate is dated before the earliest sale added above, which is on 15 January 2012.
            b.rate("EUR", 2, pacific(2012, 1, 1), "1.25");
        });
        saveAll();
        on([&] {
            // The id is taken after the save and kept, since load() needs it on another context.
            accountId = account->objectId();
            // The currency has to be chosen before the converter is made from these defaults and
            // the rebuild uses it.
            defaults.setValue(CurrencyConverter::kSelectedCurrencyKey, "EUR");
            auto converter = std::make_shared<CurrencyConverter>(std::make_shared<ContextRateSource>(context),
                                                                 ContextRateSource::schedulerForContext(context), defaults);
            Calculations::calculationsWithAccount(account, converter)->fullRebuild();
        });
        // The rebuilt totals must be saved too. rows() opens the store file with its own
        // connection and would otherwise read them as they were before the rebuild.
        saveAll();
    }

    // Every product of the account with the range's cached figures, by the test's SQL.
    QList<Row> rows(int range) {
        // The column names come from the module's own range table, so this test checks the sums
        // and the grouping; that the table names the right fields is left to other tests.
        const auto& keys = TVKStatsDateRanges::keyPathsForDateRange(range);
        // The left join keeps a product without totals in the result, with NULL amounts and 0
        // units, so the count of products would still be right. The numbered places are filled in
        // the order sales, sales with ads, ads and units, which the reading loop relies on.
        const QString sql = QStringLiteral(
                                "SELECT p._pk, COALESCE(p.parent, 0), COALESCE(p.productTypeIdentifier, 0), "
                                "COALESCE(p.hiddenApp, 0), p.name, t.\"%1\", t.\"%2\", t.\"%3\", COALESCE(t.\"%4\", 0) "
                                "FROM TVKProduct p LEFT JOIN TVKProductTotals t ON t._pk = p.totals "
                                "WHERE p.connectAccount = (SELECT _pk FROM TVKConnectAccount LIMIT 1)")
                                .arg(keys["totalRevenue"], keys["totalRevenueWithIAds"], keys["iAdRevenue"], keys["totalUnits"]);
        sqlite3* db = nullptr;
        const QByteArray path = dir.filePath(QStringLiteral("Tarvek.storedata")).toUtf8();
        // The file is opened read-only, so the check can't alter what it measures.
        EXPECT_EQ(sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        QList<Row> out;
        // If preparing failed, the statement is null and the loop is skipped. The empty list then
        // fails the count of products in the test.
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            Row r;
            r.pk = sqlite3_column_int64(statement, 0);
            r.parent = sqlite3_column_int64(statement, 1);
            r.type = sqlite3_column_int64(statement, 2);
            r.hidden = sqlite3_column_int64(statement, 3) != 0;
            r.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 4)));
            r.revenue = columnDecimal(statement, 5);
            r.withAds = columnDecimal(statement, 6);
            r.ads = columnDecimal(statement, 7);
            r.units = sqlite3_column_int64(statement, 8);
            out << r;
        }
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has unfinalized statements.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return out;
    }

    TVKStatsLoadResult load(int range) {
        const ManagedObjectContextPtr child = makeChild(root);
        return on(child, [&] { return tvk_loadStats(child, {accountId, range}); });
    }

    std::shared_ptr<TVKConnectAccount> account;
    platform::store::ObjectId accountId;
};

// name -> value per shown x value (the remainder as "Other"), of one series.
QMap<QString, Decimal> shown(TVKPlotSet set, const QString& series) {
    // The map sorts by name, so comparing keys shows which products are present but not the order
    // in which the widget draws them.
    QMap<QString, Decimal> out;
    const auto plot = set.plotWithName(series);
    if (!plot) return out;
    for (const TVKXValue& x : set.plotLabels()) out.insert(set.formattedXValue(x, false), plot->value(x).value_or(Decimal()));
    return out;
}

// The five largest by their sum and "Other" with the rest, per series.
QMap<QString, QMap<QString, Decimal>> expectedTopFive(const QMap<QString, QMap<QString, Decimal>>& bySeries) {
    // A product is ranked by its sum over all series, so the same five are picked for each series,
    // even one where a product has little or nothing.
    QMap<QString, Decimal> sums;
    for (const auto& series : bySeries)
        for (auto it = series.begin(); it != series.end(); ++it) sums[it.key()] = sums.value(it.key()) + it.value();
    QStringList names = sums.keys();
    // Doubles serve only to order the names; the sums themselves stay decimal. Names with equal
    // sums may come in either order, so new sample figures must not tie between fifth and sixth
    // place.
    std::sort(names.begin(), names.end(),
              [&](const QString& a, const QString& b) { return sums[a].toDouble() > sums[b].toDouble(); });
    QMap<QString, QMap<QString, Decimal>> out;
    for (auto it = bySeries.begin(); it != bySeries.end(); ++it) {
        for (int i = 0; i < names.size(); ++i) {
            // With seven names, positions 0 to 4 keep theirs and positions 5 and 6 are added
            // together under the remainder's name. A product missing from a series counts as zero
            // there.
            const QString key = i < 5 || names.size() <= 5 ? names[i] : TVKPlotSet::otherName();
            out[it.key()][key] = out[it.key()].value(key) + it.value().value(names[i]);
        }
    }
    return out;
}

TEST_F(StatsStoreSums, EveryWidgetsFiguresEqualTheStoresSumsForEachRange) {
    for (int range : TVKStatsDateRanges::dateRanges()) {
        SCOPED_TRACE(TVKStatsDateRanges::titleForDateRange(range).toStdString());
        const QList<Row> all = rows(range);
        // Three sample apps, the six from D to I, one purchase, one subscription, the hidden app
        // and the free app make 13.
        ASSERT_EQ(all.size(), 13);
        QHash<qint64, Decimal> inApp;
        Decimal revenue;
        qint64 units = 0;
        for (const Row& r : all) {
            // Purchases are gathered under their app's key in a first pass, because the rows come
            // in no set order and an app may be read before its purchases.
            if (r.parent) inApp[r.parent] = inApp.value(r.parent) + r.revenue;
            // The header totals take every row that isn't hidden, purchases included. The gathered
            // purchase sums are not added again here, or they would count twice.
            if (!r.hidden) {
                revenue = revenue + r.withAds;
                units += r.units;
            }
        }
        // The products shown on their own, with their figures.
        QMap<QString, QMap<QString, Decimal>> grossing, pie, sales;
        for (const Row& r : all) {
            if (r.hidden || r.type == TVKProduct::kTypeInAppPurchase || r.type == TVKProduct::kTypeInAppSubscription) continue;
            const Decimal purchases = inApp.value(r.pk);
            // An app that earned nothing itself still gets a bar when its purchases did.
            if (r.withAds.toDouble() > 0 || purchases.toDouble() > 0) {
                // All three series get an entry for each app shown, even a zero, so that they hold
                // the same names and the expected keys match in every series.
                grossing["App Sales"][r.name] = r.revenue;
                grossing["In-app Purchases"][r.name] = purchases;
                grossing["iAds"][r.name] = r.ads;
                pie["Sales"][r.name] = r.withAds + purchases;
            }
            // Only the app's own units count here; those of its purchases are not added to it,
            // unlike their revenue.
            if (r.units > 0) sales["Sales"][r.name] = Decimal::fromInt64(r.units);
        }
        const TVKStatsLoadResult result = load(range);
        EXPECT_DEC_EQ(result.revenue, revenue);
        EXPECT_EQ(result.units, units);
        // A widget has data exactly when the store has a product for it.
        ASSERT_EQ(result.topGrossing.has_value(), !pie.isEmpty());
        ASSERT_EQ(result.revenuePie.has_value(), !pie.isEmpty());
        ASSERT_EQ(result.topSales.has_value(), !sales.isEmpty());
        ASSERT_EQ(result.unitsPie.has_value(), !sales.isEmpty());
        // (All Time reads the sample's monthly and yearly layers, which carry no units.)
        ASSERT_TRUE(result.topGrossing);
        const auto grossingExpected = expectedTopFive(grossing);
        for (const QString& series : grossingExpected.keys()) {
            // A series in which no product has a positive value must be missing from the plot set,
            // so it is checked for absence and not compared as zeros.
            const bool present =
                std::any_of(grossing[series].begin(), grossing[series].end(), [](const Decimal& v) { return v.toDouble() > 0; });
            if (!present) {
                EXPECT_FALSE(result.topGrossing->plotSet.plotWithName(series)) << series.toStdString();
                continue;
            }
            const auto actual = shown(result.topGrossing->plotSet, series);
            ASSERT_EQ(actual.keys(), grossingExpected[series].keys()) << series.toStdString();
            for (const QString& name : actual.keys())
                EXPECT_DEC_EQ(actual[name], grossingExpected[series][name]) << series.toStdString() << " " << name.toStdString();
        }
        // An assertion that fails in this lambda leaves only the lambda, so the remaining widgets
        // of the range are still checked.
        const auto check = [](const TVKPlotSet& set, const QMap<QString, QMap<QString, Decimal>>& expected) {
            const auto top = expectedTopFive(expected)["Sales"];
            const auto actual = shown(set, "Sales");
            ASSERT_EQ(actual.keys(), top.keys());
            for (const QString& name : actual.keys()) EXPECT_DEC_EQ(actual[name], top[name]) << name.toStdString();
        };
        check(result.revenuePie->plotSet, pie);
        // The unit widgets may be empty for a range, which the checks above have already compared
        // with the store, so they are looked at only when present.
        if (result.topSales) check(result.topSales->plotSet, sales);
        if (result.unitsPie) check(result.unitsPie->plotSet, sales);
    }
}

}  // namespace
