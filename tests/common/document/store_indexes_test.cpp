// The summaries' product index holds the kind of row, the end date and the start date:
// the question a Dashboard zoom asks first (the product's last day of one report type)
// is answered from the index alone, a graph's range of days is looked up in it, and a
// store made before (with the product index alone, or with the index without the start
// date) gains the index when the document opens it.
#include "common/analytics/product_analyzer.h"
#include "common/document/tvk_document.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/model_registration.h"
#include "common/model/store_indexes.h"
#include "common/model/tvk_daily_summary.h"
#include "common/model/tvk_product.h"

#include "platform/store/managed_object_context.h"
#include "platform/store/sqlite_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using platform::Date;
using platform::Error;
using platform::store::SqliteStore;

namespace {

const QString kWide = QStringLiteral(
    R"(CREATE INDEX "TVKReportSummary_product_endDate_startDate_index" ON "TVKReportSummary" ("product", "_entity", "endDate", "startDate"))");
const QString kEarlierWide = QStringLiteral(
    R"(CREATE INDEX "TVKReportSummary_product_endDate_index" ON "TVKReportSummary" ("product", "_entity", "endDate"))");
const QString kPlain = QStringLiteral(R"(CREATE INDEX "TVKReportSummary_product_index" ON "TVKReportSummary" ("product"))");
const QString kByReport = QStringLiteral(R"(CREATE INDEX "TVKReportSummary_report_index" ON "TVKReportSummary" ("report"))");

// Answers of a read-only connection of its own to the store file.
QStringList answers(const QString& path, const QString& sql, int column) {
    sqlite3* db = nullptr;
    QStringList out;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
        else ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql.toStdString();
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out;
}

QStringList summaryIndexes(const QString& path) {
    return answers(path,
                   QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'TVKReportSummary' "
                                  "ORDER BY name"),
                   0);
}

// Every statement the connection runs, with its values in place.
int traceStatements(unsigned, void* context, void* statement, void*) {
    if (char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement))) {
        static_cast<QStringList*>(context)->append(QString::fromUtf8(sql));
        sqlite3_free(sql);
    }
    return 0;
}

}  // namespace

// Runs a statement on a connection of its own to the store file.
void execute(const QString& path, const QString& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class StoreIndexes : public ::testing::TestWithParam<bool> {};

TEST_P(StoreIndexes, AnOlderStoreGainsTheIndexAndTheZoomsQuestionsAreAnsweredThroughIt) {
    const bool hadEarlierWide = GetParam();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Data.tarvek"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(TVKDocument::kStoreFileName);
    Error error;
    const auto model = tvk_currentManagedObjectModel(&error);
    ASSERT_TRUE(model) << error.debugString().toStdString();

    // A store as an earlier build made it (the model's own indexes), with a product's
    // daily summary.
    platform::store::ObjectId productId;
    {
        auto store = SqliteStore::open(path, model, TVKDocument::storeOptions(), &error);
        ASSERT_TRUE(store) << error.debugString().toStdString();
        const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
        root->performAndWait([&] {
            auto product = tvk_insertIntoContext<TVKProduct>(root);
            product->setName(QStringLiteral("App"));
            for (int d = 3990; d <= 4000; ++d) {
                auto day = tvk_insertIntoContext<TVKDailySummary>(root);
                day->setProduct(product);
                day->setStartDate(Date::fromReferenceSeconds(86400.0 * d));
                day->setEndDate(Date::fromReferenceSeconds(86400.0 * d + 86399));
                day->setTotalUnits(d);
            }
            ASSERT_TRUE(root->save(&error)) << error.debugString().toStdString();
            productId = product->objectId();
        });
    }
    ASSERT_EQ(summaryIndexes(path), QStringList({kPlain, kByReport}));
    if (hadEarlierWide) {  // as the build before this one left it
        execute(path, kEarlierWide);
        execute(path, QStringLiteral(R"(DROP INDEX "TVKReportSummary_product_index")"));
        ASSERT_EQ(summaryIndexes(path), QStringList({kEarlierWide, kByReport}));
    }

    // The document opens it as the application does, twice (the second finds it done).
    for (int open = 0; open < 2; ++open) {
        const auto document = std::make_shared<TVKDocument>(folder);
        const auto root = document->managedObjectContext();
        ASSERT_TRUE(root) << document->startupError().debugString().toStdString();
        root->performAndWait([&] { EXPECT_EQ(tvk_countInContext(QStringLiteral("TVKDailySummary"), root).value_or(-1), 11); });
    }
    EXPECT_EQ(summaryIndexes(path), QStringList({kWide, kByReport}));

    // The zoom's questions, traced: each of the last day's aggregates reads the wide index
    // alone, and the two weeks of days are looked up in it.
    auto store = SqliteStore::open(path, model, TVKDocument::storeOptions(), &error);
    ASSERT_TRUE(store && tvk_addStoreIndexes(*store, &error)) << error.debugString().toStdString();
    QStringList statements;
    sqlite3_trace_v2(store->connection().handle(), SQLITE_TRACE_STMT, traceStatements, &statements);
    const auto root = platform::store::ManagedObjectContext::makeRoot(std::move(store));
    root->performAndWait([&] {
        ProductAnalyzer analyzer(root);
        const Date last = analyzer.lastDateForProductIds({productId}, 0);
        EXPECT_EQ(last, Date::fromReferenceSeconds(86400.0 * 4000 + 86399));
        const auto rows = analyzer.dataForProductIds({productId}, Date::fromReferenceSeconds(86400.0 * 3995), last, 0);
        ASSERT_TRUE(rows);
        double units = 0;
        for (const auto& row : rows->value(productId))
            units += row.decimal(tvk_rowKey(QStringLiteral("totalUnits"))).value_or(platform::Decimal()).toDouble();
        EXPECT_EQ(units, 3995 + 3996 + 3997 + 3998 + 3999 + 4000);
    });
    QStringList summaryMaxima;
    for (const QString& sql : statements)
        if (sql.contains(QLatin1String("MAX(")) && sql.contains(QLatin1String("\"TVKReportSummary\""))) summaryMaxima << sql;
    ASSERT_FALSE(summaryMaxima.isEmpty()) << statements.join(u'\n').toStdString();
    for (const QString& sql : summaryMaxima) {
        const QString plan = answers(path, QStringLiteral("EXPLAIN QUERY PLAN ") + sql, 3).join(u' ');
        EXPECT_TRUE(plan.contains(QLatin1String("COVERING INDEX TVKReportSummary_product_endDate_startDate_index")))
            << sql.toStdString() << "\n"
            << plan.toStdString();
    }
    QStringList dayRanges;
    for (const QString& sql : statements)
        if (sql.contains(QLatin1String("\"startDate\" >=")) && sql.contains(QLatin1String("\"TVKReportSummary\"")))
            dayRanges << sql;
    ASSERT_FALSE(dayRanges.isEmpty()) << statements.join(u'\n').toStdString();
    for (const QString& sql : dayRanges) {
        const QString plan = answers(path, QStringLiteral("EXPLAIN QUERY PLAN ") + sql, 3).join(u' ');
        EXPECT_TRUE(plan.contains(QLatin1String("INDEX TVKReportSummary_product_endDate_startDate_index")))
            << sql.toStdString() << "\n"
            << plan.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(FromEitherEarlierIndex, StoreIndexes, ::testing::Bool());
