/*
 * Runs KXModel's saving, finding, counting and deleting against a real SQLite file through two
 * record classes that add only a class name. The fixture sets the static prefixes, opens a
 * database in a temporary directory and creates the tables by hand, so the table and column names
 * there must match what KXModel derives from the class names. Tests then save records, read them
 * back as new objects and compare values, keys and row counts.
 */
#include "shelf/common/framework/database/kx_model.h"
#include "platform/foundation/date.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class KXProductRecord : public KXModel {
public:
    // Carries the prefix that SetUp registers: with "KX" removed, this class maps to the table
    // ProductRecord.
    static constexpr const char* kClassName = "KXProductRecord";
    using KXModel::KXModel;
    QString className() const override { return QString::fromLatin1(kClassName); }
};

class KXSaleRecord : public KXModel {
public:
    static constexpr const char* kClassName = "KXSaleRecord";
    using KXModel::KXModel;
    QString className() const override { return QString::fromLatin1(kClassName); }
};

class KXModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXModel::setClassPrefix(QStringLiteral("KX"));
        KXModel::setTablePrefix(QString());
        db = std::make_unique<KXDatabase>(dir.filePath(QStringLiteral("records.sqlite")));
        // Tests set the key "start" while the column is startTimestamp, so the translation between
        // the two is part of what is checked. In the second table productRecordId has to equal the
        // derived foreign key name, or looking up sales by their parent would find no column.
        db->executeSql(QStringLiteral(
            "create table ProductRecord (primaryKey integer primary key autoincrement, name text, startTimestamp integer, "
            "price real)"));
        db->executeSql(QStringLiteral(
            "create table SaleRecord (primaryKey integer primary key autoincrement, productRecordId integer, units integer)"));
    }
    void TearDown() override { KXModel::setClassPrefix(QString()); }

    // Saves at once, so the returned record already has its key. Each test has a new file, so the
    // first product gets key 1 and the second gets 2.
    std::shared_ptr<KXProductRecord> product(const QString& name, double price) {
        auto record = std::make_shared<KXProductRecord>(db.get());
        record->setValue(QStringLiteral("name"), name);
        record->setValue(QStringLiteral("price"), price);
        record->save();
        return record;
    }

    // Declared before db so that it is destroyed after it: the database object goes first, then
    // the directory with its file.
    QTemporaryDir dir;
    std::unique_ptr<KXDatabase> db;
};

TEST_F(KXModelTest, ClassesMapToTablesAndForeignKeys) {
    struct Case {
        const char* classPrefix;
        const char* tablePrefix;
        const char* table;
        const char* foreignKey;
    };
    // The class prefix is removed first, then the table prefix is put in front. The foreign key is
    // the table name with its first letter lowered and "Id" added, so T_ProductRecord gives
    // t_ProductRecordId. An empty class prefix removes nothing.
    const Case cases[] = {
        {"KX", "", "ProductRecord", "productRecordId"},
        {"KX", "T_", "T_ProductRecord", "t_ProductRecordId"},
        {"", "", "KXProductRecord", "kXProductRecordId"},
    };
    for (const Case& c : cases) {
        KXModel::setClassPrefix(QString::fromLatin1(c.classPrefix));
        KXModel::setTablePrefix(QString::fromLatin1(c.tablePrefix));
        EXPECT_EQ(KXModel::tableNameForClass(QStringLiteral("KXProductRecord")), QString::fromLatin1(c.table));
        EXPECT_EQ(KXModel::foreignKeyNameForClass(QStringLiteral("KXProductRecord")), QString::fromLatin1(c.foreignKey));
    }
    KXModel::setTablePrefix(QString());
}

TEST_F(KXModelTest, RowsRoundTripWithDatesAndKeys) {
    auto saved = product(QStringLiteral("Notes"), 1.99);
    saved->setValue(QStringLiteral("start"), QVariant::fromValue(platform::Date::fromUnixSeconds(1352937600)));
    saved->save();  // an update of the same row
    EXPECT_EQ(saved->primaryKey(), 1u);
    auto unset = product(QStringLiteral("Other"), 0.99);

    auto found = KXModel::find<KXProductRecord>(*db, 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("name")), QVariant(QStringLiteral("Notes")));
    EXPECT_EQ(found->value(QStringLiteral("start")).value<platform::Date>().unixSeconds(), 1352937600.0);
    // found and saved are separate objects for the same row, so this equality can't rest on their
    // addresses.
    EXPECT_TRUE(found->isEqual(*saved));
    // A row whose timestamp is 0 (or NULL) leaves the date unset.
    db->executeSql(QStringLiteral("update ProductRecord set startTimestamp = 0 where primaryKey = 2"));
    EXPECT_FALSE(KXModel::find<KXProductRecord>(*db, 2)->value(QStringLiteral("start")).isValid());
    EXPECT_EQ(KXModel::find<KXProductRecord>(*db, 99), nullptr);

    // Key 7 has no row, so three ids give two records and no error.
    EXPECT_EQ(KXModel::findByIds<KXProductRecord>(*db, {2, 1, 7}).size(), 2);
    // The second value contains quotes and would match every row if it were pasted into the SQL
    // text. One result shows that it is compared as a plain name.
    EXPECT_EQ(KXModel::findByColumnValues<KXProductRecord>(*db, QStringLiteral("name"),
                                                           {QStringLiteral("Other"), QStringLiteral("x' or '1'='1")})
                  .size(),
              1);
    auto sale = std::make_shared<KXSaleRecord>(db.get());
    sale->setValue(QStringLiteral("productRecordId"), 1);
    sale->setValue(QStringLiteral("units"), 3);
    sale->save();
    // The sale refers to product 1, which is saved; unset has key 2 and therefore no sales.
    EXPECT_EQ(KXModel::findByParent<KXSaleRecord>(*db, *saved).size(), 1);
    EXPECT_TRUE(KXModel::findByParent<KXSaleRecord>(*db, *unset).isEmpty());
}

TEST_F(KXModelTest, AggregatesAndDeletes) {
    // In SQL, sum and max over no rows yield NULL; the model has to turn that into 0.0.
    EXPECT_EQ(KXModel::count<KXProductRecord>(*db), 0u);
    EXPECT_EQ(KXModel::sum<KXProductRecord>(*db, QStringLiteral("price")), 0.0);
    EXPECT_EQ(KXModel::aggregateDouble<KXProductRecord>(*db, QStringLiteral("max"), QStringLiteral("price")), 0.0);

    auto never = std::make_shared<KXProductRecord>(db.get());
    never->deleteFromDatabase();  // never saved: no SQL, no failure
    product(QStringLiteral("A"), 1.5);
    auto b = product(QStringLiteral("B"), 2.0);
    product(QStringLiteral("C"), 4.0);
    // Of the prices 1.5, 2.0 and 4.0 two exceed 1.9, and together they make 7.5.
    EXPECT_EQ(KXModel::count<KXProductRecord>(*db, QStringLiteral("where price > ?"), {1.9}), 2u);
    EXPECT_DOUBLE_EQ(KXModel::sum<KXProductRecord>(*db, QStringLiteral("price")), 7.5);
    // A function name can't be bound as a parameter, so the name itself has to be checked. This
    // one is no aggregate and must raise.
    EXPECT_THROW(
        KXModel::aggregate(*db, QStringLiteral("ProductRecord"), QStringLiteral("load_extension"), QStringLiteral("price")),
        KXDatabaseException);

    // Deleting also resets the object in memory: it counts as unsaved again and its key returns to
    // 0.
    b->deleteFromDatabase();
    EXPECT_FALSE(b->savedInDatabase());
    EXPECT_EQ(b->primaryKey(), 0u);
    KXModel::deleteAllWhere<KXProductRecord>(*db, QStringLiteral("name = ?"), {QStringLiteral("A")});
    // B and A are gone by now, which leaves C.
    EXPECT_EQ(KXModel::findAll<KXProductRecord>(*db).size(), 1);
    KXModel::deleteAll<KXProductRecord>(*db);
    EXPECT_EQ(KXModel::count<KXProductRecord>(*db), 0u);
}

}  // namespace
