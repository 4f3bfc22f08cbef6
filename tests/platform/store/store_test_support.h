/*
 * Builds a store in a temporary directory from a JSON model and fills it with a fixed graph of
 * objects, each known by a short label. The fixture's constructor loads the model, opens the store
 * and runs fill inside one transaction. As rows go in, their ids are kept under their labels, so
 * later rows can point at earlier ones and query results can be turned back into labels. A second
 * type wraps a row read from that store and answers key lookups, going back to the store for
 * related rows when a relationship is asked for.
 */
#pragma once
// A small store of the test model with named objects, and an object view over its
// rows for the in-memory evaluator.

#include "platform/foundation/date.h"
#include "platform/store/decimal_text.h"
#include "platform/store/key_value_object.h"
#include "platform/store/sqlite_store.h"
#include "support/tests_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable test failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace store_test {

using namespace platform::store;
using platform::Date;
using platform::Error;

inline QString fixturePath(const QString& name) {
    return testing_support::testsDir() + QStringLiteral("/platform/store/fixtures/") + name;
}

// A failed load is reported but not fatal, because gtest's ASSERT macros cannot be used in a
// function that returns a value. The caller then gets a null model and carries on.
inline std::shared_ptr<const ManagedObjectModel> testModel() {
    Error error;
    auto model = ManagedObjectModel::loadFile(fixturePath(QStringLiteral("Test 1.json")), &error);
    EXPECT_TRUE(model) << error.debugString().toStdString() << error.localizedFailureReason().toStdString();
    return model;
}

// Counts days of 86400 seconds from Date's reference point, so day(100) is 8640000.0 seconds after
// it and day(0) is the reference itself.
inline Date day(int n) { return Date::fromReferenceSeconds(n * 86400.0); }
// Takes text rather than a number so that a value such as 0.1 does not pass through a double,
// which cannot hold it exactly.
inline QVariant dec(const char* text) { return QVariant::fromValue(platform::Decimal::fromString(QString::fromLatin1(text))); }
inline QVariant dayValue(int n) { return QVariant::fromValue(day(n)); }

// Reads a stored row as an object; relationships load their objects on demand.
class StoreObject : public KeyValueObject {
public:
    StoreObject(SqliteStore* store, StoredRow row) : m_store(store), m_row(std::move(row)) {}
    // Reads one row and leaves its relationships as ids, so a cycle such as P1 to T1 and back to
    // P1 does not recurse. Gives null when no row comes back and drops the error. Two loads of one
    // id give two objects, so compare objectId, not pointers.
    static ObjectRef load(SqliteStore* store, const ObjectId& id) {
        Error error;
        auto row = store->readRow(id, &error);
        if (!row) return nullptr;
        return std::make_shared<StoreObject>(store, std::move(*row));
    }
    // False means the entity has no such key, and then value is left untouched. A known key with
    // nothing stored still returns true. The pointer is written without a check, so it must not be
    // null.
    bool valueForKey(const QString& key, QVariant* value) const override {
        const int index = m_row.entity->propertyIndex(key);
        if (index < 0) return false;
        const PropertyDescription* p = m_row.entity->properties()[size_t(index)];
        if (!p->isRelationship()) {
            *value = m_row.values[size_t(index)];
            return true;
        }
        // The downcast rests on the isRelationship test above, so attributes must have returned
        // before this point.
        const auto* r = static_cast<const RelationshipDescription*>(p);
        if (!r->isToMany()) {
            // A to-one target is held as an id in the row's own slot. A null id becomes an empty
            // QVariant, but an id whose row cannot be read becomes a QVariant holding a null
            // ObjectRef.
            const ObjectId id = m_row.values[size_t(index)].value<ObjectId>();
            *value = id.isNull() ? QVariant() : QVariant::fromValue(load(m_store, id));
            return true;
        }
        QVariantList items;
        // A failed lookup looks the same as no related objects, since value_or puts an empty list
        // in its place. A related row that cannot be read stays in the list as a null entry, so
        // the count still matches the ids.
        for (const ObjectId& id : m_store->relatedIds(m_row.id, r, nullptr).value_or(QList<ObjectId>()))
            items << QVariant::fromValue(load(m_store, id));
        *value = items;
        return true;
    }
    ObjectId objectId() const override { return m_row.id; }
    const EntityDescription* entity() const override { return m_row.entity; }

private:
    // Borrowed, not owned: the store must outlive this object and the related objects loaded
    // through it, which get the same pointer.
    SqliteStore* m_store;
    StoredRow m_row;
};

// The store of the test model filled with the objects the tests name.
class FixtureStore {
public:
    FixtureStore() {
        model = testModel();
        path = dir.filePath(QStringLiteral("Test.storedata"));
        Error error;
        store = SqliteStore::open(path, model, StoreOptions{{{QStringLiteral("cache_size"), QStringLiteral("100000")}}}, &error);
        EXPECT_TRUE(store) << error.localizedFailureReason().toStdString();
        // A failed open does not end the constructor, so the fixture can exist with a null store;
        // fill would dereference it.
        if (store) fill();
    }

    // Properties missing from values keep the default of RowValues, and an unknown name fails the
    // test while the rest of the row is still inserted. The id is recorded even when the insert
    // failed. Reusing a label makes ids point at the newer row, while the older id keeps its label
    // in labels.
    ObjectId insert(const QString& label, const QString& entityName, const QVariantMap& values) {
        const EntityDescription* e = model->entity(entityName);
        RowValues row(e->properties().size());
        for (auto it = values.begin(); it != values.end(); ++it) {
            const int index = e->propertyIndex(it.key());
            EXPECT_GE(index, 0) << it.key().toStdString();
            // EXPECT_GE does not stop the function, and a negative index cast to size_t would
            // write far outside the row.
            if (index >= 0) row[size_t(index)] = it.value();
        }
        Error error;
        const ObjectId id = store->insertRow(e, row, &error);
        EXPECT_FALSE(id.isNull()) << label.toStdString() << ": " << error.localizedDescription().toStdString();
        ids.insert(label, id);
        labels.insert(id, label);
        return id;
    }
    // An unknown label quietly gives a default ObjectId instead of failing, so the object must be
    // inserted before it is referred to.
    QVariant ref(const QString& label) const { return QVariant::fromValue(ids.value(label)); }
    // Holds ids in the order given, unlike the to-many list from StoreObject, which holds loaded
    // objects.
    QVariant refs(const QStringList& names) const {
        QVariantList out;
        for (const QString& n : names) out << ref(n);
        return out;
    }
    // Sorted so that a comparison does not depend on the order of found: the ids of P2 and A1 give
    // A1, P2. An id this fixture did not insert shows as a question mark, and duplicates stay.
    QStringList labelsOf(const QList<ObjectId>& found) const {
        QStringList out;
        for (const ObjectId& id : found) out << labels.value(id, QStringLiteral("?"));
        out.sort();
        return out;
    }

    // Declared before store because members are destroyed in reverse order: the store goes first,
    // and then the directory with its files is removed.
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<const ManagedObjectModel> model;
    std::unique_ptr<SqliteStore> store;
    QHash<QString, ObjectId> ids;
    QHash<ObjectId, QString> labels;

private:
    // The order of inserts matters, as ref finds only labels already recorded. A failed ASSERT
    // leaves this function but not the constructor, so the test goes on with whatever was stored.
    void fill() {
        Error error;
        ASSERT_TRUE(store->beginTransaction(&error));
        insert("o1", "Owner", {{"email", "a@example.com"}, {"active", true}});
        insert("o2", "Owner", {});
        insert("A1", "Account",
               {{"name", "Main"},
                {"userName", "Alice"},
                {"uuid", "U1"},
                {"tarvekId", 10},
                {"lastSaleDate", dayValue(100)},
                {"owner", ref("o1")}});
        insert("A2", "Account", {{"name", "second"}, {"uuid", "U2"}, {"owner", ref("o1")}});
        insert("A3", "Account", {{"name", QString::fromUtf8("Ünïcode")}, {"userName", "bob"}});
        insert("P1", "Product",
               {{"name", "App One"},
                {"appleIdentifier", "111"},
                {"productTypeIdentifier", 1},
                {"hiddenApp", false},
                {"removedFromStore", false},
                {"pinnedToDashboard", true},
                {"starRating", 4.5},
                {"firstSaleDate", dayValue(10)},
                {"connectAccount", ref("A1")}});
        insert("P2", "Product",
               {{"name", "App Two"},
                {"productTypeIdentifier", 6},
                {"hiddenApp", false},
                {"removedFromStore", false},
                {"parent", ref("P1")},
                {"connectAccount", ref("A1")}});
        insert("P3", "Product",
               {{"name", "Hidden"},
                {"productTypeIdentifier", 2},
                {"hiddenApp", true},
                {"removedFromStore", false},
                {"starRating", 3.0},
                {"connectAccount", ref("A1")}});
        insert("P4", "Product", {{"name", "Other"}, {"connectAccount", ref("A2")}});
        // Its parent P4 sets neither hiddenApp nor productTypeIdentifier, so a lookup through
        // parent meets missing values here, while P2's parent P1 has both.
        insert("P5", "Product",
               {{"name", "IAP two"},
                {"productTypeIdentifier", 7},
                {"hiddenApp", false},
                {"parent", ref("P4")},
                {"connectAccount", ref("A2")}});
        insert("P6", "Product", {{"productTypeIdentifier", 1}, {"hiddenApp", false}});
        insert("T1", "Totals", {{"totalRevenue", dec("10.5")}, {"totalUnits", 100}, {"product", ref("P1")}});
        insert("T2", "Totals", {{"totalRevenue", dec("0.1")}, {"totalUnits", 5}, {"product", ref("P2")}});
        // Has units but no revenue, which is a missing value and not a zero. The other revenues
        // are 10.5, 0.1 and 0.2, which add up to exactly 10.8 as decimals.
        insert("T3", "Totals", {{"totalUnits", 3}, {"product", ref("P3")}});
        insert("T5", "Totals", {{"totalRevenue", dec("0.2")}, {"totalUnits", 7}, {"product", ref("P5")}});
        // P4 and P6 are left out because no T4 or T6 exists, and looking those up would pass a
        // default id.
        for (const char* p : {"P1", "P2", "P3", "P5"}) {
            // The one-to-one's column is on the product's side.
            const RelationshipDescription* totals = model->entity("Product")->relationship("totals");
            // Swaps the first letter of the label, so P5 becomes T5. The numbers of products and
            // totals must therefore stay paired.
            const QString t = QStringLiteral("T") + QString::fromLatin1(p).mid(1);
            EXPECT_TRUE(store->setRelatedIds(ids.value(p), totals, {ids.value(t)}, &error));
        }
        insert("C1", "Collection", {{"name", "Favs"}, {"connectAccount", ref("A1")}});
        insert("C2", "Collection", {{"name", "Other"}, {"connectAccount", ref("A2")}});
        const RelationshipDescription* collectionProducts = model->entity("Collection")->relationship("products");
        // P1 is put in both collections and P2 in C1 alone, so the data covers a product with
        // several collections.
        EXPECT_TRUE(store->setRelatedIds(ids.value("C1"), collectionProducts, {ids.value("P1"), ids.value("P2")}, &error));
        EXPECT_TRUE(store->setRelatedIds(ids.value("C2"), collectionProducts, {ids.value("P1")}, &error));
        EXPECT_TRUE(store->setRelatedIds(ids.value("o1"), model->entity("Owner")->relationship("favorites"),
                                         {ids.value("P1"), ids.value("P3")}, &error));

        insert("R1", "Report",
               {{"type", "Daily"},
                {"startDate", dayValue(100)},
                {"endDate", dayValue(100)},
                {"tarvekId", 500},
                {"isStub", false},
                {"connectAccount", ref("A1")}});
        // Days 94 to 100 make seven days with both ends counted, and they include day 100 of R1.
        // With isStub left out, this report is neither a stub nor marked as not one.
        insert("R2", "Report",
               {{"type", "Weekly"}, {"startDate", dayValue(94)}, {"endDate", dayValue(100)}, {"connectAccount", ref("A1")}});
        insert("R3", "Report",
               {{"type", "Monthly Financial"},
                {"startDate", dayValue(60)},
                {"endDate", dayValue(90)},
                {"tarvekId", 501},
                {"connectAccount", ref("A2")}});
        insert("R4", "Report",
               {{"type", "Daily"},
                {"startDate", dayValue(101)},
                {"endDate", dayValue(101)},
                {"tarvekId", 502},
                {"isStub", true},
                {"connectAccount", ref("A1")}});

        insert("D1", "DailySummary",
               {{"startDate", dayValue(100)},
                {"endDate", dayValue(100)},
                {"paidUnits", 5},
                {"totalUnits", 6},
                {"totalRevenueInUSD", dec("1.10")},
                {"product", ref("P1")},
                {"report", ref("R1")}});
        insert("D2", "DailySummary",
               {{"startDate", dayValue(100)},
                {"endDate", dayValue(100)},
                {"paidUnits", 1},
                {"totalUnits", 1},
                {"totalRevenueInUSD", dec("0.99")},
                {"product", ref("P2")},
                {"report", ref("R1")}});
        insert("W1", "WeeklySummary",
               {{"startDate", dayValue(94)},
                {"endDate", dayValue(100)},
                {"paidUnits", 30},
                {"totalUnits", 40},
                {"totalRevenueInUSD", dec("33.3")},
                {"product", ref("P1")},
                {"report", ref("R2")}});
        // Days 0 to 364 make 365 with both ends counted. The revenue has 38 digits, far more than
        // a double keeps, so a detour through floating point would show. No report is set.
        insert("Y1", "YearlySummary",
               {{"startDate", dayValue(0)},
                {"endDate", dayValue(364)},
                {"paidUnits", 300},
                {"totalUnits", 400},
                {"totalRevenueInUSD", dec("123456789012345678901234567890.12345678")},
                {"product", ref("P1")}});
        // RR1 and RR2 split by country what D1 holds for the same product, report and day: 3 + 2 =
        // 5 paid units, 3 + 3 = 6 total units and 0.5 + 0.6 = 1.1 revenue. Change them together to
        // keep that agreement.
        insert("RR1", "ReportRecord",
               {{"countryIdentifier", 143441},
                {"startDate", dayValue(100)},
                {"paidUnits", 3},
                {"totalUnits", 3},
                {"totalRevenueInUSD", dec("0.5")},
                {"product", ref("P1")},
                {"report", ref("R1")}});
        insert("RR2", "ReportRecord",
               {{"countryIdentifier", 143444},
                {"startDate", dayValue(100)},
                {"paidUnits", 2},
                {"totalUnits", 3},
                {"totalRevenueInUSD", dec("0.6")},
                {"product", ref("P1")},
                {"report", ref("R1")}});
        // Its report R3 belongs to account A2 but its product P2 to A1, so the two paths to an
        // account give different answers. Units and revenue are left out.
        insert("RR3", "ReportRecord",
               {{"countryIdentifier", 143441}, {"startDate", dayValue(60)}, {"product", ref("P2")}, {"report", ref("R3")}});

        insert("CP1", "CompetitiveProduct", {{"name", "Rival"}, {"product", ref("P1")}});
        insert("CP2", "CompetitiveProduct", {{"name", "Rival two"}, {"product", ref("P4")}});
        insert("K1", "Ranking", {{"date", dayValue(100)}, {"countryIdentifier", 143441}, {"rank", 5}, {"product", ref("P1")}});
        insert("K2", "Ranking", {{"date", dayValue(101)}, {"countryIdentifier", 143444}, {"rank", 7}, {"product", ref("P1")}});
        // K3 and K4 hang on a competitive product and have no product of their own; K3 reaches P1
        // only through CP1. K4 also lacks a date.
        insert("K3", "Ranking",
               {{"date", dayValue(100)}, {"countryIdentifier", 143441}, {"rank", 2}, {"competitiveProduct", ref("CP1")}});
        insert("K4", "Ranking", {{"countryIdentifier", 143441}, {"rank", 9}, {"competitiveProduct", ref("CP2")}});

        insert("AED", "CurrencyRate", {{"currencyCode", "AED"}, {"currencyIdentifier", 0}, {"rate", dec("3.67")}});
        insert("EUR", "CurrencyRate", {{"currencyCode", "EUR"}, {"currencyIdentifier", 0}, {"rate", dec("0.9")}});
        insert("USD", "CurrencyRate", {{"currencyCode", "USD"}, {"currencyIdentifier", 1}, {"rate", dec("1")}});
        // Lacks both code and rate, while JPY below has both but no currencyIdentifier.
        insert("NOCODE", "CurrencyRate", {{"currencyIdentifier", 0}});
        insert("JPY", "CurrencyRate", {{"currencyCode", "JPY"}, {"rate", dec("110")}});

        insert("Pa1", "Partner", {{"name", "Partner A"}});
        insert("Pa2", "Partner", {{"name", "Partner B"}});
        insert("S1", "Share", {{"percent", dec("25")}, {"partner", ref("Pa1")}});
        insert("S2", "Share", {{"percent", dec("75")}, {"partner", ref("Pa2")}});
        // The payments of S1 cover paid as true, false and left out, and PP1 is the only one with
        // an amount.
        insert("PP1", "SharePayment", {{"paid", true}, {"amount", dec("5")}, {"share", ref("S1")}});
        insert("PP2", "SharePayment", {{"paid", false}, {"share", ref("S1")}});
        insert("PP3", "SharePayment", {{"share", ref("S1")}});
        insert("PP4", "SharePayment", {{"paid", true}, {"share", ref("S2")}});
        // Failed EXPECT checks above do not stop fill, so the commit still runs and may keep a
        // partly filled store.
        ASSERT_TRUE(store->commitTransaction(&error));
    }
};

}  // namespace store_test
