#include "store_test_support.h"

#include "platform/store/store_error.h"

#include <QFile>
#include <QUuid>
#include <sqlite3.h>

using namespace store_test;

TEST(DecimalText, CanonicalTextsCompareAndAddExactly) {
    const QList<QPair<QString, QString>> canonical = {
        {"1.50", "1.5"},   {"-0.000", "0"},     {"+007", "7"},       {"1e3", "1000"},
        {"-12.5e-2", "-0.125"}, {".5", "0.5"}, {"1.2345678901234567890123456789012345678", "1.2345678901234567890123456789012345678"},
    };
    for (const auto& [in, out] : canonical) EXPECT_EQ(canonicalDecimalText(in), out) << in.toStdString();
    for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "1e99999"}) EXPECT_FALSE(canonicalDecimalText(QString::fromLatin1(bad))) << bad;

    EXPECT_EQ(compareDecimalTexts(u"10.5", u"2"), 1);
    EXPECT_EQ(compareDecimalTexts(u"-10.5", u"-2"), -1);
    EXPECT_EQ(compareDecimalTexts(u"0.10", u"0.1"), 0);
    EXPECT_FALSE(compareDecimalTexts(u"NaN", u"1"));
    EXPECT_EQ(addDecimalTexts(u"0.1", u"0.2"), "0.3");
    EXPECT_EQ(addDecimalTexts(u"-5.25", u"2"), "-3.25");
    EXPECT_EQ(addDecimalTexts(u"99999999999999999999999999999999999999", u"1"), "100000000000000000000000000000000000000");
    EXPECT_EQ(decimalTextFromDouble(0.1), "0.1");
    EXPECT_EQ(decimalTextFromDouble(1e30), "1000000000000000000000000000000");
}

TEST(SqliteStore, CreatesWalFileWithMetadataReadableWithoutOpening) {
    FixtureStore f;
    ASSERT_TRUE(f.store);
    Error error;
    const auto meta = readStoreMetadata(f.path, &error);
    ASSERT_TRUE(meta) << error.localizedDescription().toStdString();
    EXPECT_EQ(meta->modelVersion, "Test 1");
    EXPECT_EQ(meta->storeUuid, f.store->storeUuid());
    EXPECT_FALSE(QUuid::fromString(meta->storeUuid).isNull());

    Statement journal = f.store->connection().cached("PRAGMA journal_mode", &error);
    ASSERT_EQ(journal.step(), SQLITE_ROW);
    EXPECT_EQ(journal.text(0), "wal");
    journal.reset();
    Statement cache = f.store->connection().cached("PRAGMA cache_size", &error);
    ASSERT_EQ(cache.step(), SQLITE_ROW);
    EXPECT_EQ(cache.int64(0), 100000);
    cache.reset();

    EXPECT_FALSE(readStoreMetadata(f.dir.filePath("missing.storedata"), &error));
    EXPECT_EQ(error.code(), StoreFileMissing);
    const QString junk = f.dir.filePath("junk.storedata");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a database at all, just some text long enough to look like a header....");
    file.close();
    EXPECT_FALSE(readStoreMetadata(junk, &error));
    EXPECT_EQ(error.code(), StoreNotAStore);
    EXPECT_FALSE(SqliteStore::open(junk, f.model, {}, &error));
}

TEST(SqliteStore, ReopensWithTheSameIdsAndRefusesOtherModelsAndOptions) {
    FixtureStore f;
    const QString uuid = f.store->storeUuid();
    const ObjectId p1 = f.ids.value("P1");
    const QString uri = p1.uriRepresentation();
    f.store.reset();

    Error error;
    auto store = SqliteStore::open(f.path, f.model, {}, &error);
    ASSERT_TRUE(store) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(store->storeUuid(), uuid);
    const ObjectId again = ObjectId::fromUri(uri, *f.model);
    auto row = store->readRow(again, &error);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->values[size_t(row->entity->propertyIndex("name"))].toString(), "App One");
    store.reset();

    QFile source(fixturePath("Test 1.json"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray json = source.readAll().replace("\"Test 1\"", "\"Test 2\"");
    const auto newer = ManagedObjectModel::fromJson(json, "Test 2", &error);
    ASSERT_TRUE(newer);
    EXPECT_FALSE(SqliteStore::open(f.path, newer, {}, &error));
    EXPECT_EQ(error.code(), ModelVersionMismatch);

    for (const auto& pragma : QList<QVariantMap>{{{"journal_mode", "DELETE"}}, {{"cache_size", "1; DROP TABLE Product"}}}) {
        EXPECT_FALSE(SqliteStore::open(f.path, f.model, StoreOptions{pragma}, &error));
        EXPECT_EQ(error.code(), InvalidStoreOption);
    }
}

TEST(SqliteStore, RowsRoundTripEveryKindAndRejectWrongValues) {
    FixtureStore f;
    const EntityDescription* account = f.model->entity("Account");
    RowValues values(account->properties().size());
    auto set = [&](const char* key, const QVariant& v) { values[size_t(account->propertyIndex(key))] = v; };
    const QString digits38 = "-1234567890123456789012345678.9012345678";
    set("name", QString::fromUtf8("Ünïcode \U0001F600"));
    set("tarvekId", QVariant(qint64(9007199254740993)));
    set("lastSaleDate", QVariant::fromValue(Date::fromReferenceSeconds(123456.789)));
    set("iconData", QByteArray("\0\1\2", 3));
    set("owner", f.ref("o2"));
    Error error;
    const ObjectId id = f.store->insertRow(account, values, &error);
    ASSERT_FALSE(id.isNull()) << error.localizedDescription().toStdString();
    auto row = f.store->readRow(id, &error);
    ASSERT_TRUE(row);
    for (size_t i = 0; i < values.size(); ++i)
        if (!account->properties()[i]->isRelationship() || values[i].isValid()) {
            EXPECT_EQ(row->values[i], values[i]) << account->properties()[i]->name().toStdString();
        }

    // A 38-digit decimal keeps every digit.
    const EntityDescription* totals = f.model->entity("Totals");
    RowValues t(totals->properties().size());
    t[size_t(totals->propertyIndex("totalRevenue"))] = QVariant::fromValue(platform::Decimal::fromString(digits38));
    const ObjectId tid = f.store->insertRow(totals, t, &error);
    EXPECT_EQ(f.store->readRow(tid, &error)->values[size_t(totals->propertyIndex("totalRevenue"))].value<platform::Decimal>().toString(),
              digits38);

    // Update only what changed; absent clears.
    values[size_t(account->propertyIndex("name"))] = QVariant();
    values[size_t(account->propertyIndex("tarvekId"))] = 5;
    ASSERT_TRUE(f.store->updateRow(id, values, {account->propertyIndex("name")}, &error));
    row = f.store->readRow(id, &error);
    EXPECT_FALSE(row->values[size_t(account->propertyIndex("name"))].isValid());
    EXPECT_EQ(row->values[size_t(account->propertyIndex("tarvekId"))].toLongLong(), 9007199254740993);

    RowValues wrong(account->properties().size());
    wrong[size_t(account->propertyIndex("tarvekId"))] = "ten";
    EXPECT_TRUE(f.store->insertRow(account, wrong, &error).isNull());
    EXPECT_EQ(error.code(), InvalidValue);
    EXPECT_TRUE(f.store->insertRow(f.model->entity("Summary"), RowValues(), &error).isNull());
    RowValues temporaryOwner(account->properties().size());
    temporaryOwner[size_t(account->propertyIndex("owner"))] = QVariant::fromValue(ObjectId::temporary(f.model->entity("Owner")));
    EXPECT_TRUE(f.store->insertRow(account, temporaryOwner, &error).isNull());

    ASSERT_TRUE(f.store->deleteRow(id, &error));
    EXPECT_FALSE(f.store->readRow(id, &error));
    EXPECT_EQ(error.code(), RowNotFound);
}

TEST(SqliteStore, RelationshipsReadFromEveryStorage) {
    FixtureStore f;
    Error error;
    auto related = [&](const char* label, const char* entity, const char* rel) {
        return f.labelsOf(f.store->relatedIds(f.ids.value(label), f.model->entity(entity)->relationship(rel), &error).value());
    };
    EXPECT_EQ(related("A1", "Account", "products"), (QStringList{"P1", "P2", "P3"}));
    EXPECT_EQ(related("P1", "Product", "dailySummaries"), (QStringList{"D1"}));
    EXPECT_EQ(related("P1", "Product", "records"), (QStringList{"RR1", "RR2"}));
    EXPECT_EQ(related("P1", "Product", "collections"), (QStringList{"C1", "C2"}));
    EXPECT_EQ(related("C1", "Collection", "products"), (QStringList{"P1", "P2"}));
    EXPECT_EQ(related("T1", "Totals", "product"), (QStringList{"P1"}));
    EXPECT_EQ(related("o1", "Owner", "favorites"), (QStringList{"P1", "P3"}));
    // The entity of a related id is the row's own.
    const auto records = f.store->relatedIds(f.ids.value("R1"), f.model->entity("Report")->relationship("summaries"), &error).value();
    QStringList entities;
    for (const ObjectId& id : records) entities << id.entity()->name();
    entities.sort();
    EXPECT_EQ(entities, (QStringList{"DailySummary", "DailySummary", "ReportRecord", "ReportRecord"}));

    // Deleting a product removes it from the join tables.
    ASSERT_TRUE(f.store->deleteRow(f.ids.value("P1"), &error));
    EXPECT_EQ(related("C1", "Collection", "products"), (QStringList{"P2"}));
    EXPECT_EQ(related("o1", "Owner", "favorites"), (QStringList{"P3"}));
    EXPECT_FALSE(f.store->setRelatedIds(f.ids.value("A1"), f.model->entity("Account")->relationship("products"), {}, &error));
}
