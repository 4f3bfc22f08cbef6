/*
 * Checks that decimals have a single exact text form and that a SQLite-backed store gives back
 * what was put into it. The store tests build their own FixtureStore, look rows up by label (P1,
 * A1, D1) through its ids, write through the store's row calls and read back through readRow,
 * relatedIds or execute. Failures arrive as an empty, null or false result, with the reason in an
 * Error passed by pointer. Several tests lean on order: statements are reused between calls, so a
 * row is checked after another row, a miss or a refusal has used the same statement. A few go
 * round the store and use its connection directly, to see what a call left alone.
 */
#include "store_test_support.h"

#include "platform/store/store_error.h"

#include <QFile>
#include <QUuid>

#include <string_view>
#include <vector>
#include <sqlite3.h>

using namespace store_test;
using platform::Decimal;

TEST(DecimalText, CanonicalTextsCompareAndAddExactly) {
    // Trailing zeros, a leading plus, leading zeros and the sign of zero are dropped, and
    // exponents are written out: -12.5e-2 becomes -0.125. The last entry has 38 significant
    // digits, far more than a double holds, so a detour through floating point would show.
    const QList<QPair<QString, QString>> canonical = {
        {"1.50", "1.5"},
        {"-0.000", "0"},
        {"+007", "7"},
        {"1e3", "1000"},
        {"-12.5e-2", "-0.125"},
        {".5", "0.5"},
        {"1.2345678901234567890123456789012345678", "1.2345678901234567890123456789012345678"},
    };
    for (const auto& [in, out] : canonical) EXPECT_EQ(canonicalDecimalText(in), out) << in.toStdString();
    // The last text is well formed, but its exponent is far too large, so it must be refused like
    // the malformed ones.
    for (const char* bad : {"", "abc", "1.2.3", "1e", "--1", "1e99999"})
        EXPECT_FALSE(canonicalDecimalText(QString::fromLatin1(bad))) << bad;

    // Compared as plain text, "10.5" would sort before "2", so the answer 1 shows that the numbers
    // are compared. The next line turns the order round for negatives.
    EXPECT_EQ(compareDecimalTexts(u"10.5", u"2"), 1);
    EXPECT_EQ(compareDecimalTexts(u"-10.5", u"-2"), -1);
    EXPECT_EQ(compareDecimalTexts(u"0.10", u"0.1"), 0);
    EXPECT_FALSE(compareDecimalTexts(u"NaN", u"1"));
    EXPECT_EQ(addDecimalTexts(u"0.1", u"0.2"), "0.3");
    EXPECT_EQ(addDecimalTexts(u"-5.25", u"2"), "-3.25");
    // The carry runs through all the nines and the sum is one digit longer than the operand, with
    // nothing rounded.
    EXPECT_EQ(addDecimalTexts(u"99999999999999999999999999999999999999", u"1"), "100000000000000000000000000000000000000");
    // Neither double below equals its literal exactly: the one for 1e30 is
    // 1000000000000000019884624838656. The text must be the short decimal that leads to the same
    // double, not the full binary value.
    EXPECT_EQ(decimalTextFromDouble(0.1), "0.1");
    EXPECT_EQ(decimalTextFromDouble(1e30), "1000000000000000000000000000000");
}

// The store binds decimals through writeDecimalText: its text must be the value's own
// canonical text, byte for byte, or equal values would stop comparing equal in SQL.
TEST(DecimalText, WrittenTextIsTheCanonicalTextOfEveryShape) {
    // The cast comes before the shift because shifting a plain int by 64 is undefined. The result
    // needs more than 64 bits, so a coefficient cut to one machine word would give a different
    // text.
    const unsigned __int128 above64 = (static_cast<unsigned __int128>(1) << 64) + 12345;
    unsigned __int128 largest = 1;
    for (int i = 0; i < 38; ++i) largest *= 10;
    largest -= 1;  // 38 nines
    std::vector<Decimal> values = {
        Decimal::notANumber(),
        Decimal::fromInt64(0),
        Decimal::fromParts(true, 0, -3),
        Decimal::fromInt64(-7),
        Decimal::fromParts(false, 150, -2),
        Decimal::fromParts(false, 1000, -3),
        Decimal::fromParts(true, 5, -9),
        Decimal::fromParts(false, 42, 5),
        Decimal::fromParts(false, 1, Decimal::kMinExponent),
        Decimal::fromParts(true, largest, Decimal::kMinExponent),
        Decimal::fromParts(false, largest, Decimal::kMaxExponent),
        Decimal::fromParts(false, above64, -20),
        Decimal::fromParts(true, above64 * 1000, -3),
        Decimal::fromParts(false, 18446744073709551615ull, -19),
        Decimal::fromString(std::string_view("-1234.5600")),
    };
    // Walks through signs, coefficients and scales together: i = 12 gives -95028 with exponent 0,
    // and i = 13 gives 102947 % 100003 = 2944 with exponent -1, so 294.4. The exponents run from 0
    // down to -11, which puts the point inside, before and after the digits.
    for (int i = 1; i < 2000; ++i) values.push_back(Decimal::fromParts(i % 3 == 0, unsigned(i) * 7919u % 100003u, -(i % 12)));
    for (const Decimal& value : values) {
        char text[kDecimalTextCapacity];
        const int size = writeDecimalText(value, text);
        // The text is taken by the returned size, so nothing here relies on a terminating zero in
        // the buffer.
        EXPECT_EQ(QString::fromLatin1(text, size), value.toString());
    }
}

TEST(SqliteStore, CreatesWalFileWithMetadataReadableWithoutOpening) {
    FixtureStore f;
    ASSERT_TRUE(f.store);
    Error error;
    // Reads by path while the fixture's store still has the file open, so the two must be able to
    // work side by side.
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
    // A positive cache_size counts pages; a negative one would count kibibytes.
    EXPECT_EQ(cache.int64(0), 100000);
    cache.reset();

    EXPECT_FALSE(readStoreMetadata(f.dir.filePath("missing.storedata"), &error));
    EXPECT_EQ(error.code(), StoreFileMissing);
    const QString junk = f.dir.filePath("junk.storedata");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a database at all, just some text long enough to look like a header....");
    // Closing flushes the text to disk. Without it the reads below could find an empty file, which
    // SQLite takes for a new database instead of a foreign one.
    file.close();
    // The file exists, so the code must differ from the one for a missing file, and opening it as
    // a store must fail as well.
    EXPECT_FALSE(readStoreMetadata(junk, &error));
    EXPECT_EQ(error.code(), StoreNotAStore);
    EXPECT_FALSE(SqliteStore::open(junk, f.model, {}, &error));
}

TEST(SqliteStore, ReopensWithTheSameIdsAndRefusesOtherModelsAndOptions) {
    FixtureStore f;
    const QString uuid = f.store->storeUuid();
    const ObjectId p1 = f.ids.value("P1");
    // The id is kept as text across the close and rebuilt from it below, which shows that a URI
    // outlives the store object it came from.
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
    // The copied model differs from the fixture's in its quoted version name, so a store made with
    // "Test 1" must refuse it although the entities are described alike.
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
    // One slot per property, in propertyIndex order; a slot left as an invalid QVariant means
    // absent. The values set below are picked to break easily: text beyond the 16-bit range, an
    // integer no double can hold, a date with a fraction of a second and bytes that begin with
    // zero, hence the explicit length 3.
    RowValues values(account->properties().size());
    // The key has to be a property of Account: a negative index would turn into a huge size_t and
    // write outside the vector.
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
    // Attributes left unset are compared too, so absent must read back as absent. Relationships
    // left unset are skipped.
    for (size_t i = 0; i < values.size(); ++i)
        if (!account->properties()[i]->isRelationship() || values[i].isValid()) {
            EXPECT_EQ(row->values[i], values[i]) << account->properties()[i]->name().toStdString();
        }

    // A 38-digit decimal keeps every digit.
    const EntityDescription* totals = f.model->entity("Totals");
    RowValues t(totals->properties().size());
    t[size_t(totals->propertyIndex("totalRevenue"))] = QVariant::fromValue(platform::Decimal::fromString(digits38));
    const ObjectId tid = f.store->insertRow(totals, t, &error);
    EXPECT_EQ(f.store->readRow(tid, &error)
                  ->values[size_t(totals->propertyIndex("totalRevenue"))]
                  .value<platform::Decimal>()
                  .toString(),
              digits38);

    // Update only what changed; absent clears.
    values[size_t(account->propertyIndex("name"))] = QVariant();
    values[size_t(account->propertyIndex("tarvekId"))] = 5;
    // The values now differ from the stored row in two places, but the list names one. The new
    // tarvekId of 5 must therefore be ignored.
    ASSERT_TRUE(f.store->updateRow(id, values, {account->propertyIndex("name")}, &error));
    row = f.store->readRow(id, &error);
    EXPECT_FALSE(row->values[size_t(account->propertyIndex("name"))].isValid());
    // This is 2^53 + 1, the first whole number a double cannot represent, so the check also
    // catches an integer that passed through floating point.
    EXPECT_EQ(row->values[size_t(account->propertyIndex("tarvekId"))].toLongLong(), 9007199254740993);

    RowValues wrong(account->properties().size());
    // A text where the property holds an integer: the insert must refuse it and not leave it to
    // SQLite's loose column typing, which would store the text as it is.
    wrong[size_t(account->propertyIndex("tarvekId"))] = "ten";
    EXPECT_TRUE(f.store->insertRow(account, wrong, &error).isNull());
    EXPECT_EQ(error.code(), InvalidValue);
    // Summary is the abstract superentity of the summary rows, so no row can be stored as a plain
    // Summary; the value list is empty as well.
    EXPECT_TRUE(f.store->insertRow(f.model->entity("Summary"), RowValues(), &error).isNull());
    RowValues temporaryOwner(account->properties().size());
    // A temporary id names no stored row, so there is no key that the owner column could hold.
    temporaryOwner[size_t(account->propertyIndex("owner"))] = QVariant::fromValue(ObjectId::temporary(f.model->entity("Owner")));
    EXPECT_TRUE(f.store->insertRow(account, temporaryOwner, &error).isNull());

    ASSERT_TRUE(f.store->deleteRow(id, &error));
    // Reading the deleted row must report a plain miss, which the code below tells apart from a
    // failed read.
    EXPECT_FALSE(f.store->readRow(id, &error));
    EXPECT_EQ(error.code(), RowNotFound);
}

// Rows inserted one after another bind only what changed since the last row: each
// row must still be stored whole, after an absent value, a refused row or a NaN.
TEST(SqliteStore, RowsInsertedOneAfterAnotherKeepEveryValue) {
    FixtureStore f;
    const EntityDescription* daily = f.model->entity("DailySummary");
    const int revenue = daily->propertyIndex("totalRevenueInUSD"), units = daily->propertyIndex("paidUnits"),
              day = daily->propertyIndex("startDate"), product = daily->propertyIndex("product");
    struct Row {
        const char* revenue;  // null: absent
        // Kept as a QVariant so that a row can hold a value of the wrong type as well as none.
        QVariant units;
        double day;  // negative: absent
        const char* product;  // null: none
        bool refused = false;
    };
    // The order of these rows is the test. The second repeats the first, so nothing needs binding
    // again; the third and fourth drop values their predecessors had, which a stale binding would
    // bring back. The refused row brings its own revenue, day and product, and the row after it
    // must show none of them. Later, day 0 is followed by -0.0, which compares equal although its
    // bits differ.
    const Row rows[] = {
        {"1.5", qint64(3), 86400, "P1"},
        {"1.5", qint64(3), 86400, "P1"},
        {nullptr, qint64(3), 86400, "P2"},
        {"1.5", QVariant(), -1, "P2"},
        {"2", QStringLiteral("ten"), 0, "P1", true},
        {"1.5", qint64(3), 86400, "P1"},
        {"-0.25", qint64(0), 0, nullptr},
        {"NaN", qint64(0), 0, nullptr},
        {"NaN", qint64(0), -0.0, nullptr},
        {"123456789.000000001", qint64(-1), 0.5, "P3"},
        {"0", qint64(-1), 0.5, "P3"},
    };
    Error error;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.revenue ? r.revenue : "(none)");
        RowValues values(daily->properties().size());
        if (r.revenue) values[size_t(revenue)] = QVariant::fromValue(Decimal::fromString(QString::fromLatin1(r.revenue)));
        values[size_t(units)] = r.units;
        // -0.0 >= 0 is true, so the row with -0.0 does get a day; only the -1 row goes without.
        if (r.day >= 0) values[size_t(day)] = QVariant::fromValue(Date::fromReferenceSeconds(r.day));
        if (r.product) values[size_t(product)] = f.ref(r.product);
        const ObjectId id = f.store->insertRow(daily, values, &error);
        ASSERT_EQ(id.isNull(), r.refused);
        // A refused row has no id to read back. Its effect, if it had one, would show in the next
        // row's checks.
        if (r.refused) continue;
        const auto stored = f.store->readRow(id, &error);
        ASSERT_TRUE(stored);
        const QVariant& storedRevenue = stored->values[size_t(revenue)];
        EXPECT_EQ(storedRevenue.isValid(), r.revenue != nullptr);
        if (r.revenue) {
            // Comparing the texts lets NaN match NaN, whatever Decimal's own equality makes of it.
            EXPECT_EQ(storedRevenue.value<Decimal>().toString(), Decimal::fromString(QString::fromLatin1(r.revenue)).toString());
        }
        EXPECT_EQ(stored->values[size_t(units)], r.units);
        EXPECT_EQ(stored->values[size_t(day)], values[size_t(day)]);
        EXPECT_EQ(stored->values[size_t(product)], r.product ? f.ref(r.product) : QVariant());
    }
}

namespace {

// Rows of DailySummary for insertRows: row i's values come from the tables below,
// shifted by `shift` so that a parameter of a statement of many rows sees another
// value (or none) than in the previous call.
struct ManyRows {
    explicit ManyRows(FixtureStore& f) : f(f), daily(f.model->entity("DailySummary")) {}

    // The result depends on i + shift alone, so a test can work out the expected row again instead
    // of keeping a copy. The sum must not be negative, as it indexes the tables.
    RowValues row(int i, int shift) const {
        static const char* const revenues[] = {"1.5", nullptr, "0", "-0.25", "NaN", "1234567890123456789012345678.9012345678",
                                               "1.5"};
        static const char* const products[] = {"P1", "P1", "P2", nullptr, "P3"};
        // The cycles of 7, 5 and 6 have no common factor, so the mix of present and absent values
        // repeats only after 210 rows. For k = 8 the revenue (8 % 7 = 1), units and product (8 % 5
        // = 3) are all absent and just startDate is set; k = 10 has -0.25, 10 units, dayValue(1)
        // and P1.
        const int k = i + shift;
        RowValues values(daily->properties().size());
        if (const char* r = revenues[k % 7]) values[at("totalRevenueInUSD")] = dec(r);
        // Multiples of four store a real 0, which must stay distinct from the absent value at k %
        // 5 == 3.
        if (k % 5 != 3) values[at("paidUnits")] = QVariant(qint64(k % 4 == 0 ? 0 : k));
        if (k % 6 != 5) values[at("startDate")] = dayValue(k / 9);
        if (const char* p = products[k % 5]) values[at("product")] = f.ref(p);
        return values;
    }
    // Checks that the row stored under `key` holds row(i, shift).
    void expectStored(qint64 key, int i, int shift) const {
        SCOPED_TRACE(i);
        Error error;
        // The id is built from the key the test asked for, so a row that landed under another key
        // fails here even if its values are right.
        const auto stored = f.store->readRow(ObjectId::permanent(daily, key, f.store->storeUuid()), &error);
        ASSERT_TRUE(stored) << error.localizedDescription().toStdString();
        const RowValues expected = row(i, shift);
        for (const char* name : {"paidUnits", "startDate", "product"})
            EXPECT_EQ(stored->values[at(name)], expected[at(name)]) << name;
        // Revenue is checked apart from the others: first whether it is there at all, then by its
        // text, because the tables include NaN.
        const QVariant& revenue = stored->values[at("totalRevenueInUSD")];
        ASSERT_EQ(revenue.isValid(), expected[at("totalRevenueInUSD")].isValid());
        if (revenue.isValid()) {
            EXPECT_EQ(revenue.value<Decimal>().toString(), expected[at("totalRevenueInUSD")].value<Decimal>().toString());
        }
    }
    // The error is dropped, so false says no more than that no row came back.
    bool isStored(qint64 key) const {
        Error error;
        return f.store->readRow(ObjectId::permanent(daily, key, f.store->storeUuid()), &error).has_value();
    }
    // The name must be a property of DailySummary, since the index is cast to size_t unchecked.
    size_t at(const char* name) const { return size_t(daily->propertyIndex(QString::fromLatin1(name))); }

    // Borrowed, so the fixture must outlive this object; declaring it first in the test sees to
    // that. The entity below points into the fixture's model.
    FixtureStore& f;
    const EntityDescription* daily;
};

}  // namespace

// A run of new rows goes to SQLite many to a statement, whole statements and the
// rest one by one; each parameter keeps its last binding across statements. Every
// row must still be stored whole, under its own key.
TEST(SqliteStore, ManyRowsGivenTogetherAreEachStoredWholeUnderTheirKeys) {
    FixtureStore f;
    ManyRows many(f);
    Error error;
    // Keys start just past the largest one in use, or at 1 if no largest key is given.
    const qint64 first = f.store->maxPrimaryKey(many.daily, &error).value_or(0) + 1;
    // Two full statements and eleven rows one by one, three times over with the
    // values shifted, the last time without a transaction of the caller's.
    constexpr int kCount = 2 * internal::RowWriter::kRowsPerStatement + 11;
    for (int shift : {0, 1, 3}) {
        SCOPED_TRACE(shift);
        std::vector<RowValues> values;
        std::vector<internal::NewRow> rows;
        // The vector is filled completely before addresses are taken from it: a later push_back
        // could move the elements and leave the NewRow pointers dangling.
        for (int i = 0; i < kCount; ++i) values.push_back(many.row(i, shift));
        // Each round gets its own block of kCount keys. The blocks for shifts 0, 1 and 3 do not
        // overlap; the one for 2 stays unused.
        const qint64 base = first + shift * kCount;
        for (int i = 0; i < kCount; ++i) rows.push_back({&values[size_t(i)], base + i});
        const bool own = shift != 3;
        if (own) {
            ASSERT_TRUE(f.store->beginTransaction(&error));
        }
        ASSERT_TRUE(f.store->insertRows(many.daily, rows.data(), rows.size(), &error))
            << error.localizedDescription().toStdString();
        if (own) {
            ASSERT_TRUE(f.store->commitTransaction(&error));
        }
        // Checked once the whole round is in, so a row overwritten by a later statement would show
        // as well.
        for (int i = 0; i < kCount; ++i) many.expectStored(base + i, i, shift);
    }
}

// A row that cannot be stored, whether its value is refused before SQLite sees it
// or SQLite refuses it (a key already taken), fails the whole call outside a
// transaction, and the next rows are stored whole all the same.
TEST(SqliteStore, ManyRowsGivenTogetherFailAsOne) {
    FixtureStore f;
    ManyRows many(f);
    Error error;
    const qint64 first = f.store->maxPrimaryKey(many.daily, &error).value_or(0) + 1;
    // Takes the key on purpose: a row of the batch is given the same key further down.
    ASSERT_FALSE(f.store->insertRow(many.daily, many.row(0, 0), &error, first).isNull());
    constexpr int kCount = 3 * internal::RowWriter::kRowsPerStatement;
    std::vector<RowValues> values;
    for (int i = 0; i < kCount; ++i) values.push_back(many.row(i, 0));
    // The rows point into values and do not copy it, so the vector must stay in place while they
    // are in use. The keys run upwards from base in the order of the values.
    auto rowsFrom = [&](qint64 base) {
        std::vector<internal::NewRow> rows;
        for (int i = 0; i < kCount; ++i) rows.push_back({&values[size_t(i)], base + i});
        return rows;
    };

    // A wrong value in the second statement.
    values[40][many.at("paidUnits")] = QStringLiteral("ten");
    auto rows = rowsFrom(first + 1);
    EXPECT_FALSE(f.store->insertRows(many.daily, rows.data(), rows.size(), &error));
    EXPECT_EQ(error.code(), InvalidValue);
    // Makes the values good again, so the next failure can come only from the duplicate key.
    values[40] = many.row(40, 0);
    // The second statement's last row takes the key of the row stored first.
    rows = rowsFrom(first + 1);
    rows[63].primaryKey = first;
    // Cleared so that the description checked below belongs to this call and not to the refused
    // value before it.
    error = Error();
    EXPECT_FALSE(f.store->insertRows(many.daily, rows.data(), rows.size(), &error));
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    // This includes the rows of the first statement, which had nothing wrong with them: they must
    // go too. The row already stored under the taken key must keep its own values.
    for (int i = 0; i < kCount; ++i) EXPECT_FALSE(many.isStored(first + 1 + i)) << i;
    many.expectStored(first, 0, 0);

    // Inside a transaction the caller takes it back.
    ASSERT_TRUE(f.store->beginTransaction(&error));
    // The batch still has the taken key and fails again. What it wrote before failing is the
    // caller's to undo, so the rows are looked for only after the rollback.
    EXPECT_FALSE(f.store->insertRows(many.daily, rows.data(), rows.size(), &error));
    f.store->rollbackTransaction();
    for (int i = 0; i < kCount; ++i) EXPECT_FALSE(many.isStored(first + 1 + i)) << i;

    // Uses the very keys of the failed calls, which shows that they are free again and that no
    // binding from a failed row has stayed behind.
    rows = rowsFrom(first + 1);
    ASSERT_TRUE(f.store->insertRows(many.daily, rows.data(), rows.size(), &error)) << error.localizedDescription().toStdString();
    for (int i = 0; i < kCount; ++i) many.expectStored(first + 1 + i, i, 0);
}

TEST(SqliteStore, RelationshipsReadFromEveryStorage) {
    FixtureStore f;
    Error error;
    auto related = [&](const char* label, const char* entity, const char* rel) {
        return f.labelsOf(f.store->relatedIds(f.ids.value(label), f.model->entity(entity)->relationship(rel), &error).value());
    };
    EXPECT_EQ(related("A1", "Account", "products"), (QStringList{"P1", "P2", "P3"}));
    // The weekly and yearly rows W1 and Y1 point at P1 as well, yet they are missing from both
    // lists below: a relationship answers with rows of its own target entity, even though its
    // siblings name the same product.
    EXPECT_EQ(related("P1", "Product", "dailySummaries"), (QStringList{"D1"}));
    EXPECT_EQ(related("P1", "Product", "records"), (QStringList{"RR1", "RR2"}));
    // The many-to-many link is read from both ends, here and on the next line. Totals to product
    // is the one-to-one read from the side that has no key column.
    EXPECT_EQ(related("P1", "Product", "collections"), (QStringList{"C1", "C2"}));
    EXPECT_EQ(related("C1", "Collection", "products"), (QStringList{"P1", "P2"}));
    EXPECT_EQ(related("T1", "Totals", "product"), (QStringList{"P1"}));
    EXPECT_EQ(related("o1", "Owner", "favorites"), (QStringList{"P1", "P3"}));
    // The entity of a related id is the row's own.
    const auto records =
        f.store->relatedIds(f.ids.value("R1"), f.model->entity("Report")->relationship("summaries"), &error).value();
    QStringList entities;
    for (const ObjectId& id : records) entities << id.entity()->name();
    // Sorted because the test is about which entities the ids carry, not about the order of the
    // rows.
    entities.sort();
    EXPECT_EQ(entities, (QStringList{"DailySummary", "DailySummary", "ReportRecord", "ReportRecord"}));

    // Deleting a product removes it from the join tables.
    ASSERT_TRUE(f.store->deleteRow(f.ids.value("P1"), &error));
    EXPECT_EQ(related("C1", "Collection", "products"), (QStringList{"P2"}));
    EXPECT_EQ(related("o1", "Owner", "favorites"), (QStringList{"P3"}));
    // The account's products can be read but not set this way. Product's totals, which sits on the
    // owning side of its link, can be, as a later test does.
    EXPECT_FALSE(f.store->setRelatedIds(f.ids.value("A1"), f.model->entity("Account")->relationship("products"), {}, &error));
}

namespace {

// Sets one column of a row behind the store's back.
void setColumnDirectly(FixtureStore& f, const ObjectId& id, const QString& attribute, const QVariant& value) {
    // The id must carry the row's own entity, because the table and column are looked up from it.
    const EntityDescription* entity = id.entity();
    const Schema& schema = f.store->schema();
    Error error;
    // Names of tables and columns cannot be bound, so they are quoted into the text; the value and
    // the key are bound as usual.
    Statement s = f.store->connection().cached(
        QStringLiteral("UPDATE %1 SET %2 = ?1 WHERE \"_pk\" = ?2")
            .arg(Schema::quote(schema.tableName(entity)), Schema::quote(schema.column(entity->attribute(attribute)))),
        &error);
    ASSERT_TRUE(s.isValid()) << error.localizedDescription().toStdString();
    s.bind(1, value);
    s.bindInt64(2, id.primaryKey());
    // SQLite answers SQLITE_DONE even when no row matched. That the value really landed is seen
    // later, when the test reads the column back.
    ASSERT_EQ(s.step(), SQLITE_DONE);
    s.reset();
}

QVariant valueOf(const StoredRow& row, const char* key) {
    const int index = row.entity->propertyIndex(QString::fromLatin1(key));
    // EXPECT and not ASSERT, since googletest's ASSERT returns without a value and this function
    // has to return one. A missing property then gives an invalid QVariant instead of a read
    // outside the vector.
    EXPECT_GE(index, 0) << key;
    return index < 0 ? QVariant() : row.values[size_t(index)];
}

}  // namespace

TEST(SqliteStore, UpdateWritesOnlyTheChangedColumnsWhateverEntityIsGiven) {
    // An entity of the model the store was not opened with.
    const auto otherModel = testModel();
    struct Case {
        const char* what;
        const char* label;
        const char* idEntity;  // the id is made with this entity (a superentity of the row's)
        const char* givenEntity;  // null: none given
        bool fromOtherModel = false;
    };
    // The given entity acts as a hint that may be right, too general, from another hierarchy or
    // from another model. The row written and the columns chosen must be the same in all these
    // cases.
    const Case cases[] = {
        {"none given", "A1", "Account", nullptr},
        {"the row's own", "A1", "Account", "Account"},
        {"another hierarchy", "A1", "Account", "Product"},
        {"another model's", "A1", "Account", "Account", true},
        {"sub-entity row by its own entity", "D1", "Summary", "DailySummary"},
        {"sub-entity row, abstract superentity given", "D1", "Summary", "Summary"},
        {"sub-entity row, none given", "D1", "DailySummary", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store per case, because each case changes the row it works on.
        FixtureStore f;
        Error error;
        const ObjectId stored = f.ids.value(QString::fromLatin1(c.label));
        const ObjectId id =
            ObjectId::permanent(f.model->entity(QString::fromLatin1(c.idEntity)), stored.primaryKey(), f.store->storeUuid());
        auto before = f.store->readRow(id, &error);
        ASSERT_TRUE(before);
        // The row's own entity, DailySummary even where the id says Summary. The property indexes
        // below are counted in it.
        const EntityDescription* rowEntity = before->entity;
        const bool account = rowEntity->name() == "Account";
        // Changed directly: must survive the update of another column.
        const char* untouched = account ? "userName" : "totalUnits";
        // Done after the read above, so the caller's values still hold the old content of this
        // column. An update that wrote the whole row would put that old content back.
        setColumnDirectly(f, stored, QString::fromLatin1(untouched), account ? QVariant("direct") : QVariant(77));
        // The caller's values: one changed column, and a stale and a different value
        // of columns it did not change.
        RowValues values = before->values;
        const char* changed = account ? "name" : "paidUnits";
        const char* notChanged = account ? "tarvekId" : "endDate";
        values[size_t(rowEntity->propertyIndex(changed))] = account ? QVariant("Renamed") : QVariant(42);
        values[size_t(rowEntity->propertyIndex(notChanged))] = account ? QVariant(1) : dayValue(5);

        const EntityDescription* given = nullptr;
        if (c.givenEntity) given = (c.fromOtherModel ? otherModel : f.model)->entity(QString::fromLatin1(c.givenEntity));
        // The changed index belongs to the row's entity even where Product or Summary is given, so
        // looking it up in the given entity could pick another column.
        ASSERT_TRUE(f.store->updateRow(id, values, {rowEntity->propertyIndex(changed)}, &error, given))
            << error.localizedDescription().toStdString();

        auto after = f.store->readRow(stored, &error);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->entity, rowEntity);
        EXPECT_EQ(valueOf(*after, changed), values[size_t(rowEntity->propertyIndex(changed))]);
        EXPECT_EQ(valueOf(*after, untouched), account ? QVariant("direct") : QVariant(qint64(77)));
        // The caller passed another value for this column without listing it as changed, so the
        // stored one must be what it was before the update.
        EXPECT_EQ(valueOf(*after, notChanged), valueOf(*before, notChanged));
        // The rest of the row is as it was.
        for (size_t i = 0; i < after->values.size(); ++i) {
            const QString name = rowEntity->properties()[i]->name();
            if (name == changed || name == untouched) continue;
            EXPECT_EQ(after->values[i], before->values[i]) << name.toStdString();
        }
    }
}

TEST(SqliteStore, UpdateOfARowThatIsGoneAnswersRowNotFound) {
    FixtureStore f;
    Error error;
    const EntityDescription* account = f.model->entity("Account");
    const ObjectId a3 = f.ids.value("A3");
    // Read before the delete, so the updates below get a complete and valid list of values and can
    // fail only for want of a row.
    const RowValues values = f.store->readRow(a3, &error)->values;
    ASSERT_TRUE(f.store->deleteRow(a3, &error));
    const ObjectId neverThere = ObjectId::permanent(account, 999999, f.store->storeUuid());
    const int name = account->propertyIndex("name");
    struct Case {
        const char* what;
        ObjectId id;
        // An empty list stands for every column.
        std::vector<int> changed;
        const EntityDescription* given;
    };
    const Case cases[] = {
        {"deleted, none given", a3, {name}, nullptr},
        {"deleted, own entity given", a3, {name}, account},
        {"deleted, every column", a3, {}, account},
        {"never there, none given", neverThere, {name}, nullptr},
        {"never there, own entity given", neverThere, {name}, account},
        {"temporary id", ObjectId::temporary(account), {name}, account},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case; otherwise the RowNotFound of the case before would satisfy the
        // check.
        error = Error();
        EXPECT_FALSE(f.store->updateRow(c.id, values, c.changed, &error, c.given));
        EXPECT_EQ(error.code(), RowNotFound);
    }
    // Nothing was written for them.
    FetchRequest all;
    all.entityName = "Account";
    // A1 and A2 remain. An update that inserted the row it could not find would make this three or
    // more.
    EXPECT_EQ(f.store->execute(all, &error)->objects.size(), 2u);

    // A change with no column in this table (the to-one is kept on the other side)
    // must still find the row.
    const EntityDescription* totals = f.model->entity("Totals");
    const ObjectId t3 = f.ids.value("T3");
    const RowValues totalsValues = f.store->readRow(t3, &error)->values;
    ASSERT_TRUE(f.store->deleteRow(t3, &error));
    // The cast gives both entries one type, which the braced list needs for its deduction.
    for (const EntityDescription* given : {static_cast<const EntityDescription*>(nullptr), totals}) {
        error = Error();
        // The link to the product is kept in the product's table, so this update has no Totals
        // column to set and no count of changed rows to go by. The missing row has to be noticed
        // some other way.
        EXPECT_FALSE(f.store->updateRow(t3, totalsValues, {totals->propertyIndex("product")}, &error, given));
        EXPECT_EQ(error.code(), RowNotFound);
    }
}

TEST(SqliteStore, ReadByKeyAnswersEachRowsOwnEntityAndValuesInAnyOrder) {
    FixtureStore f;
    Error error;
    // Pairs a label's key with a chosen entity, which may be a superentity or a sibling of the
    // row's own.
    auto id = [&](const char* entity, const char* label) {
        return ObjectId::permanent(f.model->entity(entity), f.ids.value(label).primaryKey(), f.store->storeUuid());
    };
    // Entities interleaved, several rounds: each read uses its entity's statement.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto p1 = f.store->readRow(f.ids.value("P1"), &error);
        auto d1 = f.store->readRow(id("Summary", "D1"), &error);
        auto a1 = f.store->readRow(f.ids.value("A1"), &error);
        auto rr2 = f.store->readRow(id("Summary", "RR2"), &error);
        auto t1 = f.store->readRow(f.ids.value("T1"), &error);
        auto p2 = f.store->readRow(f.ids.value("P2"), &error);
        // Six rows are read before the first is checked, so a result still tied to its statement
        // would show the values of a later row: P1 and P2 come from the same one.
        ASSERT_TRUE(p1 && d1 && a1 && rr2 && t1 && p2);
        EXPECT_EQ(valueOf(*p1, "name"), "App One");
        EXPECT_EQ(valueOf(*p1, "starRating").toDouble(), 4.5);
        EXPECT_EQ(valueOf(*p1, "connectAccount").value<ObjectId>(), f.ids.value("A1"));
        EXPECT_EQ(valueOf(*p1, "totals").value<ObjectId>(), f.ids.value("T1"));
        EXPECT_EQ(valueOf(*p2, "parent").value<ObjectId>(), f.ids.value("P1"));
        EXPECT_EQ(valueOf(*a1, "userName"), "Alice");
        EXPECT_EQ(valueOf(*a1, "owner").value<ObjectId>(), f.ids.value("o1"));
        // By a superentity's id: the row's own entity and id.
        EXPECT_EQ(d1->entity->name(), "DailySummary");
        EXPECT_EQ(d1->id.entity()->name(), "DailySummary");
        // Asked for as a Summary, the row still answers with the id the fixture recorded for it.
        EXPECT_EQ(d1->id, f.ids.value("D1"));
        EXPECT_EQ(valueOf(*d1, "paidUnits").toLongLong(), 5);
        EXPECT_EQ(valueOf(*d1, "report").value<ObjectId>(), f.ids.value("R1"));
        EXPECT_EQ(rr2->entity->name(), "ReportRecord");
        EXPECT_EQ(valueOf(*rr2, "countryIdentifier").toLongLong(), 143444);
        EXPECT_EQ(valueOf(*rr2, "totalRevenueInUSD").value<platform::Decimal>().toString(), "0.6");
        // The one-to-one whose key column is in the product's table.
        EXPECT_EQ(valueOf(*t1, "product").value<ObjectId>(), f.ids.value("P1"));
        EXPECT_EQ(valueOf(*t1, "totalUnits").toLongLong(), 100);
    }
    // A one-to-one let go of on the owning side reads as none.
    ASSERT_TRUE(f.store->setRelatedIds(f.ids.value("P1"), f.model->entity("Product")->relationship("totals"), {}, &error));
    EXPECT_FALSE(valueOf(*f.store->readRow(f.ids.value("T1"), &error), "product").isValid());
    EXPECT_EQ(valueOf(*f.store->readRow(f.ids.value("T2"), &error), "product").value<ObjectId>(), f.ids.value("P2"));

    // No such row: a missing key, a deleted row, a row of a sibling sub-entity.
    ASSERT_TRUE(f.store->deleteRow(f.ids.value("P6"), &error));
    // The two sibling ids carry keys that do exist, D1 as a daily and W1 as a weekly row, but
    // under the wrong sub-entity, so finding the key is not enough. The temporary id has no stored
    // row at all.
    const ObjectId missing[] = {
        ObjectId::permanent(f.model->entity("Product"), 999999, f.store->storeUuid()),
        f.ids.value("P6"),
        id("ReportRecord", "D1"),
        id("DailySummary", "W1"),
        ObjectId::temporary(f.model->entity("Product")),
    };
    for (const ObjectId& m : missing) {
        SCOPED_TRACE(m.debugString().toStdString());
        error = Error();
        EXPECT_FALSE(f.store->readRow(m, &error));
        EXPECT_EQ(error.code(), RowNotFound);
    }
    // The statements still answer after a miss.
    EXPECT_EQ(valueOf(*f.store->readRow(id("Summary", "W1"), &error), "paidUnits").toLongLong(), 30);
}

TEST(SqliteStore, FetchesAndReadsByKeyShareOneLayoutAndAgree) {
    FixtureStore f;
    Error error;
    // Reads first, so the fetches below find the layouts the reads made.
    for (const char* label : {"P1", "T1", "A1", "R1", "K3"}) ASSERT_TRUE(f.store->readRow(f.ids.value(label), &error));
    ASSERT_TRUE(f.store->readRow(
        ObjectId::permanent(f.model->entity("Summary"), f.ids.value("Y1").primaryKey(), f.store->storeUuid()), &error));
    // Summary and DailySummary are both fetched, so the same rows arrive once through the
    // superentity and once through their own entity.
    for (const char* entity : {"Product", "Totals", "Summary", "Account", "Report", "Ranking", "DailySummary"}) {
        SCOPED_TRACE(entity);
        FetchRequest request;
        request.entityName = QString::fromLatin1(entity);
        auto fetched = f.store->execute(request, &error);
        ASSERT_TRUE(fetched) << error.localizedDescription().toStdString();
        ASSERT_FALSE(fetched->objects.empty());
        for (const StoredRow& row : fetched->objects) {
            SCOPED_TRACE(f.labels.value(row.id).toStdString());
            // Counted against the row's own entity: in a Summary fetch the rows can differ in how
            // many values they have.
            ASSERT_EQ(row.values.size(), row.entity->properties().size());
            // The same row read by key (after the fetch) holds the same values.
            auto read = f.store->readRow(row.id, &error);
            ASSERT_TRUE(read);
            EXPECT_EQ(read->entity, row.entity);
            EXPECT_EQ(read->values, row.values);
        }
    }
    // A fetch by predicate after the reads still gives full rows, sub-entity values included.
    FetchRequest records;
    records.entityName = "Summary";
    records.predicate = Predicate::parse("paidUnits >= %@", {2}).value();
    // Ascending by paidUnits, so D1 with 5 comes before W1 with 30 in the expected list.
    records.sortDescriptors = {SortDescriptor{"paidUnits", true, false}};
    auto found = f.store->execute(records, &error);
    ASSERT_TRUE(found);
    QStringList seen;
    for (const StoredRow& row : found->objects) {
        seen << f.labels.value(row.id);
        // Asked of ReportRecord rows alone, as valueOf reports a failure for a property the row's
        // entity does not have.
        if (row.entity->name() == "ReportRecord") {
            EXPECT_TRUE(valueOf(row, "countryIdentifier").isValid());
        }
        EXPECT_EQ(valueOf(row, "product").value<ObjectId>(), f.ids.value("P1"));
    }
    EXPECT_EQ(seen, (QStringList{"RR2", "RR1", "D1", "W1", "Y1"}));
}
