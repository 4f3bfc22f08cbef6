/*
 * Checks that filtering a collection by a predicate text keeps the matching elements, for lists in
 * their order, and that a fault comes back as a missing result with an error set instead of an
 * empty one. The fixtures stand for the kinds of element that can be filtered: property maps,
 * key-value objects, objects that know their own keys, typed views, raw pointers and plain values.
 * The helper namesOf reduces list results to names, so a result can be compared as a short string
 * list. The last test writes property lists to the documents directory, reads them back by name
 * and removes them.
 */
#include "common/framework/utilities/collections/collection_matching.h"
#include "common/framework/utilities/collections/collection_property_lists.h"
#include "common/framework/utilities/files/file_utils.h"

#include "platform/foundation/property_list.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <memory>

namespace {

// An object of key-value coding the store does not know: its properties are a map.
class Record : public platform::KeyValueCoding {
public:
    explicit Record(QVariantMap values) : values(std::move(values)) {}
    // A key that is not in the map gives an invalid QVariant, which a predicate sees as nil. That
    // is how p3, which has no account, matches "account == nil" below.
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    QVariantMap values;
};
using RecordPtr = std::shared_ptr<Record>;

// An object as the store gives it: it knows its keys, and an unknown key is a fault.
class StoredRecord : public platform::KeyValueCoding, public platform::store::KeyValueObject {
public:
    explicit StoredRecord(QVariantMap values) : values(std::move(values)) {}
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    // Returns false for an unknown key and leaves *value untouched. The one-argument form gives an
    // invalid QVariant in that case, which could not be told from a key that holds no value.
    bool valueForKey(const QString& key, QVariant* value) const override {
        if (!values.contains(key)) return false;
        *value = values.value(key);
        return true;
    }
    QVariantMap values;
};

// A typed view over a record, as the entity classes are.
class View {
public:
    explicit View(RecordPtr r) : m_record(std::move(r)) {}
    // A view is not a KeyValueCoding object, so this method is its only keyed access, and a path
    // such as "account.name" has to be read through it.
    QVariant valueForKeyPath(const QString& path) const { return m_record->valueForKeyPath(path); }
    QString name() const { return m_record->valueForKey("name").toString(); }

private:
    RecordPtr m_record;
};

// Lists the names of the found elements in result order. The branches are chosen at compile time
// because each compiles only for its own kind of element: a map has no operator->, and a View has
// no valueForKey.
template <class T>
QStringList namesOf(const std::optional<QList<T>>& found) {
    QStringList out;
    // A missing result becomes a marker that no fixture uses as a name, so a failed search cannot
    // pass for an empty match.
    if (!found) return {"(failed)"};
    for (const T& object : *found) {
        if constexpr (std::is_same_v<T, QVariantMap>) out << object.value("name").toString();
        else if constexpr (std::is_same_v<T, View>) out << object.name();
        else out << object->valueForKey("name").toString();
    }
    return out;
}

// Sales rows: product, store, units; "u" has no store.
const QList<QVariantMap> kRows = {
    {{"name", "a"}, {"product", "P1"}, {"store", "US"}, {"units", 1}},
    {{"name", "b"}, {"product", "P2"}, {"store", "DE"}, {"units", 2.0}},
    {{"name", "c"}, {"product", "P1"}, {"store", "DE"}, {"units", 2}},
    {{"name", "u"}, {"product", "P1"}, {"units", 3}},
    {{"name", "e"}, {"product", "P1"}, {"store", "us"}, {"units", 2}},
};

}  // namespace

TEST(FindAllMatching, RowsByTheStoresPredicateLanguageInTheirOrder) {
    struct Case {
        const char* format;
        QVariantList arguments;
        QStringList expected;
    };
    // Worked on kRows, "units > 1" drops only a, since b holds 2.0, c and e hold 2 and u holds 3.
    // Row u has no store, so it alone matches "store == nil" and it drops out of the "!= nil"
    // case. Row e has "us" in small letters and is found only by the ==[c] comparison with "US".
    const Case cases[] = {
        {"units > %@", {1}, {"b", "c", "u", "e"}},
        {"units == 2", {}, {"b", "c", "e"}},  // 2.0 and 2 are one number
        {"store == nil", {}, {"u"}},
        {"store != nil AND product == %@", {"P1"}, {"a", "c", "e"}},
        {"product == %@ AND units >= %@", {"P1", 2}, {"c", "u", "e"}},
        {"%K IN %@", {"store", QVariantList{"DE"}}, {"b", "c"}},
        {"store ==[c] %@", {"US"}, {"a", "e"}},
        {"NOT (units < 2) OR name == 'a'", {}, {"a", "b", "c", "u", "e"}},
        {"name == 'nobody'", {}, {}},
        {"TRUEPREDICATE", {}, {"a", "b", "c", "u", "e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        platform::Error error;
        const auto found = kxf_findAllMatching(kRows, c.format, c.arguments, &error);
        EXPECT_EQ(namesOf(found), c.expected) << error.debugString().toStdString();
        // Checked for the case that matches nothing as well: an empty result is a success and must
        // leave the error null.
        EXPECT_TRUE(error.isNull());
    }
}

TEST(FindAllMatching, ObjectsAreReadThroughTheirKeysAndRelations) {
    const RecordPtr shop = std::make_shared<Record>(QVariantMap{{"name", "Shop"}});
    const RecordPtr other = std::make_shared<Record>(QVariantMap{{"name", "Other"}});
    // Wraps each line object in a QVariant, so that it can stand in the list held by a product's
    // property map.
    const auto line = [](const char* name, qint64 units) {
        return platform::objectVariant(std::make_shared<Record>(QVariantMap{{"name", name}, {"units", units}}));
    };
    const QList<RecordPtr> products = {
        std::make_shared<Record>(QVariantMap{
            {"name", "p1"}, {"account", platform::objectVariant(shop)}, {"lines", QVariantList{line("x", 2), line("y", 5)}}}),
        std::make_shared<Record>(
            QVariantMap{{"name", "p2"}, {"account", platform::objectVariant(other)}, {"lines", QVariantList{line("z", 1)}}}),
        std::make_shared<Record>(QVariantMap{{"name", "p3"}}),
    };
    EXPECT_EQ(namesOf(kxf_findAllMatching(products, "account.name == %@", {"Shop"})), QStringList{"p1"});
    EXPECT_EQ(namesOf(kxf_findAllMatching(products, "account == nil")), QStringList{"p3"});
    EXPECT_EQ(namesOf(kxf_findAllMatching(products, "lines.@count == 1")), QStringList{"p2"});
    // The units of p1 add up to 2 + 5 = 7, which is above 4. Those of p2 come to 1, and p3 has no
    // lines at all.
    EXPECT_EQ(namesOf(kxf_findAllMatching(products, "lines.@sum.units > %@", {4})), QStringList{"p1"});
    // The variant in the argument is made separately from the one stored in p2, but both wrap the
    // same object, and that is enough for a match.
    EXPECT_EQ(namesOf(kxf_findAllMatching(products, "account IN %@", {QVariantList{platform::objectVariant(other)}})),
              QStringList{"p2"});

    // Typed views and raw pointers are read the same way.
    QList<View> views;
    // These pointers own nothing. They stay valid because products holds the records until the
    // test ends.
    QList<const Record*> pointers;
    for (const RecordPtr& product : products) {
        views << View(product);
        pointers << product.get();
    }
    EXPECT_EQ(namesOf(kxf_findAllMatching(views, "account.name == %@", {"Other"})), QStringList{"p2"});
    const auto byPointer = kxf_findAllMatching(pointers, "name != %@", {"p2"});
    ASSERT_TRUE(byPointer);
    // The very pointers that went in come out, in their order, with p2 left out.
    EXPECT_EQ(*byPointer, (QList<const Record*>{pointers[0], pointers[2]}));
}

TEST(FindAllMatching, StoreObjectsAreReadAsTheStoreReadsThem) {
    const auto a = std::make_shared<StoredRecord>(QVariantMap{{"name", "a"}, {"units", 3}});
    const auto b = std::make_shared<StoredRecord>(QVariantMap{{"name", "b"}, {"units", 1}});
    const QList<std::shared_ptr<StoredRecord>> stored = {a, b};
    // Each half of the OR finds one object: a has 3 units, which is above 2, while b has only 1
    // and is found by being the object itself. Losing either half would shorten the result.
    const auto found = kxf_findAllMatching(stored, "units > %@ OR SELF == %@", {2, platform::objectVariant(b)});
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, stored);
    // A key the stored object does not have is a fault, not a missing value.
    platform::Error error;
    EXPECT_FALSE(kxf_findAllMatching(stored, "colour == nil", {}, &error).has_value());
    EXPECT_FALSE(error.isNull());
}

TEST(FindAllMatching, SetsGiveSetsAndPlainValuesAreSelf) {
    const QSet<qint64> numbers = {1, 2, 3, 4};
    EXPECT_EQ(kxf_findAllMatching(numbers, "SELF > %@", {2}), (QSet<qint64>{3, 4}));
    const QSet<QString> stores = {"US", "DE", "FR"};
    // "JP" is in the argument but not in the searched set, so it must not turn up in the result.
    EXPECT_EQ(kxf_findAllMatching(stores, "SELF IN %@", {QStringList{"DE", "FR", "JP"}}), (QSet<QString>{"DE", "FR"}));
    EXPECT_EQ(kxf_findAllMatching(QSet<QString>(), "SELF == 'US'"), QSet<QString>());
}

TEST(FindAllMatching, AFaultIsAnErrorNeverAnEmptyResult) {
    struct Case {
        const char* format;
        QVariantList arguments;
    };
    const Case cases[] = {
        {"units >>> 1", {}},  // syntax
        {"units > %@", {}},  // a missing argument
        {"%K == 1", {QVariant(3)}},  // %K takes a key path text
        {"units > $LIMIT", {}},  // a variable never given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // A fresh error for each case, so that a fault left by an earlier one cannot satisfy the
        // check.
        platform::Error error;
        EXPECT_FALSE(kxf_findAllMatching(kRows, c.format, c.arguments, &error).has_value());
        EXPECT_FALSE(error.isNull());
    }
    // A key read from a text cannot be evaluated.
    platform::Error error;
    EXPECT_FALSE(kxf_findAllMatching(kRows, "name.length == %@", {1}, &error).has_value());
    EXPECT_FALSE(error.isNull());
    // Values that cannot be ordered against each other do not match, as in the store.
    EXPECT_EQ(namesOf(kxf_findAllMatching(kRows, "store > %@", {3})), QStringList());
}

TEST(PropertyListsFromDocuments, ArraysAndDictionariesOfThatNameOnly) {
    const QString documents = KXFileUtils::documentsDirectory();
    // mkpath also succeeds when the directory is already there, so the test can be repeated.
    ASSERT_TRUE(QDir().mkpath(documents));
    const QVariantList array = {"USD", qint64(2), QVariantMap{{"rate", 1.5}}};
    const QVariantMap dictionary = {{"EUR", 0.9}, {"codes", QVariantList{"a", "b"}}};
    ASSERT_TRUE(platform::writePropertyListToFile(array, KXFileUtils::pathInDocumentsForFilename("list.plist")));
    ASSERT_TRUE(platform::writePropertyListToFile(dictionary, KXFileUtils::pathInDocumentsForFilename("map.plist")));
    {
        // The inner block ends the life of the QFile, which closes it and flushes the text before
        // the file is read below.
        QFile junk(KXFileUtils::pathInDocumentsForFilename("junk.plist"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("this is no property list <");
    }

    // An optional equals a plain value only when it holds an equal one, so this line also checks
    // that the read succeeded.
    EXPECT_EQ(kxf_arrayWithContentsOfFileFromDocuments("list.plist"), array);
    EXPECT_EQ(kxf_dictionaryWithContentsOfFileFromDocuments("map.plist"), dictionary);
    // The wrong kind, a missing file and a file that is no property list give none.
    EXPECT_EQ(kxf_arrayWithContentsOfFileFromDocuments("map.plist"), std::nullopt);
    EXPECT_EQ(kxf_dictionaryWithContentsOfFileFromDocuments("list.plist"), std::nullopt);
    EXPECT_EQ(kxf_arrayWithContentsOfFileFromDocuments("missing.plist"), std::nullopt);
    EXPECT_EQ(kxf_dictionaryWithContentsOfFileFromDocuments("junk.plist"), std::nullopt);

    for (const char* name : {"list.plist", "map.plist", "junk.plist"})
        QFile::remove(KXFileUtils::pathInDocumentsForFilename(name));
}
