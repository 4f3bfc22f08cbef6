/*
 * Pins down the collection helpers: slicing, grouping, keying, sorting, filtering, mapping, index
 * paths and deferred calls. Many tests run on the shared kRows, whose gaps and mixed types are
 * needed: one row has no store, units mix integers and doubles, and "free" is a bool, a number or
 * absent. Changing a row therefore changes expected results in several tests at once. Results are
 * usually reduced to row names, which makes order and membership easy to compare. The last test
 * depends on Qt events being processed, which its waits take care of.
 */
#include "common/framework/utilities/collections/collection_extensions.h"

#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using platform::VariantKey;

// Readable failure messages for texts.
static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// A stored-object stand-in: its properties are a map.
class Record : public platform::KeyValueCoding {
public:
    explicit Record(QVariantMap values = {}) : values(std::move(values)) {}
    // Gives an invalid QVariant for an absent key; this is what the tests mean by a missing value.
    QVariant valueForKey(const QString& key) const override { return values.value(key); }
    QVariantMap values;
};
// Adds nothing but a distinct dynamic type, which the class lookup test needs.
class SpecialRecord : public Record {
public:
    using Record::Record;
};
using RecordPtr = std::shared_ptr<Record>;

RecordPtr record(QVariantMap values) { return std::make_shared<Record>(std::move(values)); }

// A typed view over a record, as the entity classes are.
class View {
public:
    // Shares the record and does not derive from KeyValueCoding: the helpers can use a view only
    // through its own valueForKeyPath.
    explicit View(RecordPtr r) : m_record(std::move(r)) {}
    QVariant valueForKeyPath(const QString& path) const { return m_record->valueForKeyPath(path); }
    QString name() const { return m_record->valueForKey("name").toString(); }
    // Compares the pointers, so two views are equal only when they share the same record, not when
    // the contents match.
    friend bool operator==(const View& a, const View& b) { return a.m_record == b.m_record; }

private:
    RecordPtr m_record;
};

// Keeps the order of the rows. A row without a name would show up as an empty string instead of
// vanishing, so the count stays honest.
QStringList names(const QList<QVariantMap>& rows) {
    QStringList out;
    for (const QVariantMap& row : rows) out.append(row.value("name").toString());
    return out;
}
QStringList names(const QList<RecordPtr>& rows) {
    QStringList out;
    for (const RecordPtr& row : rows) out.append(row->values.value("name").toString());
    return out;
}

// Sales rows: product, store, units; "u" has no store.
const QList<QVariantMap> kRows = {
    {{"name", "a"}, {"product", "P1"}, {"store", "US"}, {"units", 1}, {"free", true}},
    {{"name", "b"}, {"product", "P2"}, {"store", "DE"}, {"units", 2.0}, {"free", false}},
    {{"name", "c"}, {"product", "P1"}, {"store", "DE"}, {"units", 2}},
    {{"name", "u"}, {"product", "P1"}, {"units", 3}, {"free", 1}},
    {{"name", "d"}, {"product", "P2"}, {"store", "US"}, {"units", 1.5}, {"free", 0}},
    {{"name", "e"}, {"product", "P1"}, {"store", "US"}, {"units", 2}},
};

}  // namespace

TEST(CollectionExtensions, EmptyCollectionsGiveEmptyResults) {
    const QList<QVariantMap> none;
    const QSet<VariantKey> noSet;
    EXPECT_TRUE(kxf_arrayWithArrays(QList<QList<int>>{}).isEmpty());
    EXPECT_TRUE(kxf_arrayWithUnionOfArrays(QList<QVariantList>{{}, {}}).isEmpty());
    EXPECT_TRUE(kxf_setWithSets(QList<QSet<int>>{}).isEmpty());
    EXPECT_TRUE(kxf_reverse(none).isEmpty());
    EXPECT_FALSE(kxf_reverseObjectAtIndex(none, 0).has_value());
    EXPECT_TRUE(kxf_arrayFromEnd(none, 3).isEmpty());
    EXPECT_TRUE(kxf_sortedArrayWith(none, "units").isEmpty());
    EXPECT_TRUE(kxf_findAllWhereTrue(none, "free").isEmpty());
    EXPECT_TRUE(kxf_findAllWhereTrue(noSet, "free").isEmpty());
    EXPECT_TRUE(kxf_arrayByMappingWithBlock(none, [](const QVariantMap&) { return QVariant(); }).isEmpty());
    EXPECT_TRUE(kxf_dictionaryFromComponents(QVariantList()).isEmpty());
    EXPECT_TRUE(kxf_dictionaryKeyedBy(none, "name").isEmpty());
    EXPECT_TRUE(kxf_groupByKeyPath(noSet, "name").isEmpty());
    EXPECT_TRUE(kxf_groupByKeyPaths(none, {"product", "store"}).isEmpty());
    // Here and in the next four checks the rows are present but the list of keys is empty. The
    // rows are left out of the result and not gathered under one empty key.
    EXPECT_TRUE(kxf_groupByKeyPaths(kRows, {}).isEmpty()) << "no key paths give an empty dictionary";
    EXPECT_TRUE(kxf_buildTreeWithKeyPaths(kRows, {}).isEmpty());
    EXPECT_TRUE(kxf_groupByCombinedKeyFromKeys(kRows, {}).isEmpty());
    EXPECT_TRUE(kxf_keyByCombinedKeyFromKeys(kRows, {}).isEmpty());
    EXPECT_TRUE(kxf_arrayByDiscardingDuplicatesForKeys(kRows, {}).isEmpty());
    EXPECT_TRUE(kxf_setByFlatteningSet(noSet).isEmpty());
    EXPECT_TRUE(kxf_dictionaryByReversingKeysAndValues(QHash<QString, QVariant>{}).isEmpty());
    EXPECT_TRUE(kxf_arraysOfIndexesFromIndexPaths({}).isEmpty());
    EXPECT_TRUE(kxf_indexPathWithIndexes({}).isEmpty());
    EXPECT_FALSE(kxf_indexes(platform::IndexPath()).has_value()) << "an empty index path has no array at all";

    QStringList queue;
    EXPECT_FALSE(tvk_pop(queue).has_value());
    EXPECT_TRUE(queue.isEmpty());
}

TEST(CollectionExtensions, SlicingAndReversing) {
    const QStringList abc = {"a", "b", "c"};
    struct Case {
        qsizetype n;
        QStringList fromBeginning, fromEnd;
    };
    // A count above the size is cut to the size, and a negative one acts like 0. Taking from the
    // end keeps the original order: 2 of a, b, c gives b, c and not c, b.
    const Case cases[] = {
        {10, abc, abc}, {0, {}, {}}, {-1, {}, {}}, {2, {"a", "b"}, {"b", "c"}}, {3, abc, abc},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxf_arrayFromBeginning(abc, c.n), c.fromBeginning) << c.n;
        EXPECT_EQ(kxf_arrayFromEnd(abc, c.n), c.fromEnd) << c.n;
    }
    EXPECT_EQ(kxf_reverse(abc), QStringList({"c", "b", "a"}));
    // The index counts back from the last element: 0 is "c" and 2 is "a". Both 3 and -1 fall
    // outside and give no value.
    EXPECT_EQ(kxf_reverseObjectAtIndex(abc, 0), "c");
    EXPECT_EQ(kxf_reverseObjectAtIndex(abc, 2), "a");
    EXPECT_FALSE(kxf_reverseObjectAtIndex(abc, 3).has_value());
    EXPECT_FALSE(kxf_reverseObjectAtIndex(abc, -1).has_value());
}

TEST(CollectionExtensions, BuildingFromSeveralCollections) {
    // Plain joining keeps repeats, so "a" appears twice; the union further down removes them.
    EXPECT_EQ(kxf_arrayWithArrays(QList<QStringList>{{"a", "b"}, {}, {"a"}}), QStringList({"a", "b", "a"}));
    EXPECT_EQ(kxf_setWithSets(QList<QSet<int>>{{1, 2}, {2, 3}}), QSet<int>({1, 2, 3}));
    QList<int> fromSets = kxf_arrayWithSets(QList<QSet<int>>{{1, 2}, {2}});
    // QSet has no defined order, so the list is sorted before comparing. The 2 remains twice
    // because each set contributes its own.
    std::sort(fromSets.begin(), fromSets.end());
    EXPECT_EQ(fromSets, QList<int>({1, 2, 2}));

    // Equal values (1 and 1.0) keep the first occurrence; the text "1" is another value.
    const QVariantList unioned = kxf_arrayWithUnionOfArrays(QList<QVariantList>{{1, "1", 2}, {1.0, 3, 2, "1"}});
    // Seven values go in; 1.0, the second 2 and the second "1" are dropped as repeats, leaving 1,
    // "1", 2 and 3.
    ASSERT_EQ(unioned.size(), 4);
    // Comparing with 1 would also accept 1.0, so the type is checked to prove that the earlier
    // integer is the one that was kept.
    EXPECT_EQ(unioned[0].typeId(), QMetaType::Int);
    EXPECT_EQ(unioned[1], QVariant("1"));
    EXPECT_EQ(unioned[2], QVariant(2));
    EXPECT_EQ(unioned[3], QVariant(3));
    EXPECT_EQ(kxf_arrayWithUnionOfArrays(QList<QStringList>{{"x", "y"}, {"y", "z", "x"}}), QStringList({"x", "y", "z"}));
}

TEST(CollectionExtensions, GroupingPutsMissingValuesUnderTheNullPlaceholder) {
    const auto groups = kxf_groupByKeyPath(kRows, "store");
    ASSERT_EQ(groups.size(), 3);
    // Members of a group stay in input order, here rows a, d and e.
    EXPECT_EQ(names(groups.value("US")), QStringList({"a", "d", "e"}));
    EXPECT_EQ(names(groups.value("DE")), QStringList({"b", "c"}));
    EXPECT_EQ(names(groups.value(VariantKey::null())), QStringList({"u"}));
    EXPECT_FALSE(groups.contains(VariantKey())) << "the missing value is never a key";

    // A stored null placeholder and a missing value share the null group; 2 and
    // 2.0 share a group.
    const QList<QVariantMap> withNull = {{{"name", "n"}, {"store", platform::nullValue()}}, {{"name", "m"}}};
    EXPECT_EQ(names(kxf_groupByKeyPath(withNull, "store").value(VariantKey::null())), QStringList({"n", "m"}));
    // Row b holds 2.0 while c and e hold 2, yet the three land together, and looking up the
    // integer 2 finds them.
    EXPECT_EQ(names(kxf_groupByKeyPath(kRows, "units").value(2)), QStringList({"b", "c", "e"}));
}

TEST(CollectionExtensions, GroupingFollowsKeyPathsThroughObjects) {
    const RecordPtr us = record({{"code", "US"}}), de = record({{"code", "DE"}});
    const QList<RecordPtr> sales = {
        record({{"name", "s1"}, {"store", platform::objectVariant(us)}}),
        record({{"name", "s2"}, {"store", platform::objectVariant(de)}}),
        record({{"name", "s3"}, {"store", platform::objectVariant(us)}}),
        record({{"name", "s4"}}),
    };
    // The path first reads the store object and then its code. s4 has no store, so the path ends
    // early and the record goes to the null group.
    const auto byCode = kxf_groupByKeyPath(sales, "store.code");
    EXPECT_EQ(names(byCode.value("US")), QStringList({"s1", "s3"}));
    EXPECT_EQ(names(byCode.value(VariantKey::null())), QStringList({"s4"}));
    // Grouped by the object itself: by identity.
    const auto byStore = kxf_groupByKeyPath(sales, "store");
    EXPECT_EQ(names(byStore.value(us)), QStringList({"s1", "s3"}));
    // This record has the same code as the US store but is another object, so it finds no group.
    EXPECT_EQ(names(byStore.value(record({{"code", "US"}}))), QStringList());

    // Typed views and raw pointers read their key paths the same way.
    QList<View> views;
    // The leading null pointer joins s4 in the null group below, which gives the expected two
    // entries.
    QList<const Record*> pointers = {nullptr};
    for (const RecordPtr& r : sales) {
        views.append(View(r));
        pointers.append(r.get());
    }
    const auto viewGroups = kxf_groupByKeyPath(views, "store.code");
    ASSERT_EQ(viewGroups.value("US").size(), 2);
    EXPECT_EQ(viewGroups.value("US")[1].name(), "s3");
    EXPECT_EQ(kxf_groupByKeyPath(pointers, "store.code").value(VariantKey::null()).size(), 2) << "a null pointer has no values";
}

TEST(CollectionExtensions, NestedGroupingKeepsOrderAndMatchesTheOnePassTree) {
    const QStringList paths = {"product", "store"};
    // Splits by product first, then each product by store. Rows are held only at the last level,
    // which is why the objects of P1 itself are empty while its US, DE and null children hold
    // them.
    const KXGroupTree<QVariantMap> tree = kxf_groupByKeyPaths(kRows, paths);
    ASSERT_EQ(tree.groups.size(), 2);
    const KXGroupTree<QVariantMap> p1 = tree.value("P1");
    EXPECT_TRUE(p1.objects.isEmpty());
    ASSERT_EQ(p1.groups.size(), 3);
    EXPECT_EQ(names(p1.value("US").objects), QStringList({"a", "e"}));
    EXPECT_EQ(names(p1.value("DE").objects), QStringList({"c"}));
    EXPECT_EQ(names(p1.value(VariantKey::null()).objects), QStringList({"u"}));
    EXPECT_EQ(names(tree.value("P2").value("US").objects), QStringList({"d"}));
    // An unknown key gives an empty tree, so lookups can be chained without testing each level.
    EXPECT_TRUE(tree.value("P3").isEmpty());

    // Both functions must build an equal tree from the same rows and paths, including the order of
    // rows in each leaf.
    EXPECT_EQ(kxf_buildTreeWithKeyPaths(kRows, paths), tree);

    // One key path is kxf_groupByKeyPath.
    const auto flat = kxf_groupByKeyPath(kRows, "store");
    const auto single = kxf_groupByKeyPaths(kRows, {"store"});
    // The sizes are compared first; otherwise the loop over flat would miss extra groups in
    // single.
    ASSERT_EQ(single.groups.size(), flat.size());
    for (auto it = flat.cbegin(); it != flat.cend(); ++it) EXPECT_EQ(single.value(it.key()).objects, it.value());

    // Three levels.
    const auto deep = kxf_groupByKeyPaths(kRows, {"product", "store", "units"});
    // US under P1 holds a with 1 unit and e with 2, so the third level separates them.
    EXPECT_EQ(names(deep.value("P1").value("US").value(2).objects), QStringList({"e"}));
}

TEST(CollectionExtensions, KeyedDictionaries) {
    const auto byProduct = kxf_dictionaryKeyedBy(kRows, "product");
    EXPECT_EQ(byProduct.size(), 2);
    // The P1 rows are a, c, u and e in that order, so e is the one that remains.
    EXPECT_EQ(byProduct.value("P1").value("name"), "e") << "a later object replaces an earlier one";
    const auto byStore = kxf_dictionaryKeyedBy(kRows, "store");
    // Row u has no store and is left out here, unlike grouping, which puts it under the null
    // placeholder.
    EXPECT_EQ(byStore.size(), 2) << "an object without a value is not keyed";

    // The first path names the value and the second the key. In the reverse call below, US is
    // written by a, d and e in turn and ends as "e".
    const auto unitsByName = kxf_dictionaryWithValuesFromKeypath(kRows, "units", "name");
    EXPECT_EQ(unitsByName.size(), 6);
    EXPECT_EQ(unitsByName.value("d"), QVariant(1.5));
    const auto nameByStore = kxf_dictionaryWithValuesFromKeypath(kRows, "name", "store");
    EXPECT_EQ(nameByStore.value("US"), "e");
    EXPECT_EQ(nameByStore.size(), 2);

    QSet<VariantKey> set;
    // Each map is wrapped in a QVariant to serve as a set member. The rows differ, so all six
    // remain. Only sizes are checked below because a set has no order.
    for (const QVariantMap& row : kRows) set.insert(QVariant(row));
    EXPECT_EQ(kxf_dictionaryKeyedBy(set, "name").size(), 6);
    EXPECT_EQ(kxf_findAllWhereProperty(set, "store", "DE").size(), 2);

    // The units are cut to integers before the remainder: 1.5 becomes 1, so d is odd, while b, c
    // and e with 2 units are even.
    const auto byParity =
        kxf_dictionaryByGroupingWithBlock(kRows, [](const QVariantMap& row) { return int(row.value("units").toDouble()) % 2; });
    EXPECT_EQ(names(byParity.value(0)), QStringList({"b", "c", "e"}));
    // For row u the block returns an invalid QVariant, which is grouped under the null placeholder
    // just as a missing key path value is.
    const auto byBlockValue = kxf_dictionaryByGroupingWithBlock(kRows, [](const QVariantMap& row) { return row.value("store"); });
    EXPECT_EQ(names(byBlockValue.value(VariantKey::null())), QStringList({"u"}));
}

TEST(CollectionExtensions, DictionaryFromComponents) {
    // The nullptr ends the list, so "ignored" is not taken and six values remain. They form three
    // pairs, and the second "user" pair overwrites "me" with "you".
    const QVariantList form = array_from_nil_terminated_list("user", "me", "count", 2, "user", "you", nullptr, "ignored");
    EXPECT_EQ(form.size(), 6);
    const auto fields = kxf_dictionaryFromComponents(form);
    EXPECT_EQ(fields.size(), 2);
    EXPECT_EQ(fields.value("user"), "you");
    EXPECT_EQ(fields.value("count"), 2);
    EXPECT_EQ(kxf_dictionaryFromComponents(QStringList{"a", "1", "b", "2"}).value("b"), "2");

    for (const QVariantList& odd : {QVariantList{"a", "b", "c"}, QVariantList{"a"}}) {
        try {
            kxf_dictionaryFromComponents(odd);
            ADD_FAILURE() << "an odd count must raise";
        } catch (const KXCollectionException& e) {
            EXPECT_EQ(e.name(), "NSArray invalid index");
            EXPECT_EQ(e.reason(),
                      "NSArray dictionaryFromComponents can only operate on arrays with an even number of components");
        }
    }
    // Typed string lists follow the same rule, and the exception can also be caught as
    // KXException.
    EXPECT_THROW(kxf_dictionaryFromComponents(QStringList{"a", "b", "c"}), KXException);
}

TEST(CollectionExtensions, NilTerminatedListsAndNullPlaceholders) {
    auto r = record({{"name", "r"}});
    // An invalid QVariant ends the list, while the null placeholder is an ordinary element. Four
    // values come before the end, and "b" is not reached.
    const QVariantList list = array_from_nil_terminated_list(QVariant("a"), platform::nullValue(), 3.5, r, QVariant(), "b");
    ASSERT_EQ(list.size(), 4) << "stops at the first missing value, keeps the null placeholder";
    EXPECT_TRUE(platform::isNullPlaceholder(list[1]));
    EXPECT_EQ(platform::objectFromVariant(list[3]), r);
    EXPECT_TRUE(array_from_nil_terminated_list(nullptr, "a").isEmpty());
    // The cast gives the null its C string type, a different argument type from the bare nullptr
    // above; both must end the list.
    EXPECT_TRUE(array_from_nil_terminated_list(static_cast<const char*>(nullptr), "a").isEmpty());
    EXPECT_EQ(array_from_nil_terminated_list("a", "b").size(), 2);

    EXPECT_FALSE(object_or_nil_for_null(platform::nullValue()).isValid());
    EXPECT_FALSE(object_or_nil_for_null(QVariant()).isValid());
    // Zero is a real value and must not be mistaken for a missing one.
    EXPECT_EQ(object_or_nil_for_null(QVariant(0)), QVariant(0));
}

TEST(CollectionExtensions, ReversingDictionaries) {
    const QHash<QString, QString> codes = {{"US", "840"}, {"DE", "276"}};
    const QHash<QString, QString> back = kxf_dictionaryByReversingKeysAndValues(codes);
    EXPECT_EQ(back, (QHash<QString, QString>{{"840", "US"}, {"276", "DE"}}));

    // 1 and 1.0 count as the same value, so after reversing, "one" and "uno" would compete for one
    // key. The call raises instead of silently losing one of them.
    const QMap<QString, QVariant> values = {{"one", 1}, {"uno", 1.0}, {"two", 2}};
    try {
        kxf_dictionaryByReversingKeysAndValues(values);
        ADD_FAILURE() << "a value under two keys must raise";
    } catch (const KXCollectionException& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        EXPECT_EQ(e.reason(), "same object (1) appears in multiple places, can't reverse");
    }
    // The number 1 and the text "1" are different values, so this map can be reversed. Its values
    // are QVariants, so the result is keyed by VariantKey.
    const QMap<VariantKey, QString> reversed =
        kxf_dictionaryByReversingKeysAndValues(QMap<QString, QVariant>{{"a", 1}, {"b", "1"}});
    EXPECT_EQ(reversed.value(1), "a");
    EXPECT_EQ(reversed.value("1"), "b");
}

TEST(CollectionExtensions, DictionaryOperations) {
    const QHash<QString, QVariant> rows = {{"x", kRows[0]}, {"y", kRows[3]}, {"z", 7}};
    // Row u has no store and 7 is not an object with keys, so y and z drop out and only x remains.
    const QHash<QString, QVariant> stores = kxf_replaceValuesWithValuesFromKeyPath(rows, "store");
    EXPECT_EQ(stores, (QHash<QString, QVariant>{{"x", "US"}}));

    const QVariantMap base = {{"a", 1}, {"b", 2}};
    // For the shared key b the added dictionary wins, so 2 becomes 20; a and c are taken over as
    // they are.
    const QVariantMap added = kxf_dictionaryByAddingKeysFromDictionary(base, QVariantMap{{"b", 20}, {"c", 30}});
    EXPECT_EQ(added, (QVariantMap{{"a", 1}, {"b", 20}, {"c", 30}}));

    const auto mapped = kxf_dictionaryByMappingWithBlock(
        base, [](const QString& key, const QVariant& value) { return key + QString::number(value.toInt()); });
    EXPECT_EQ(mapped, (QMap<QString, QString>{{"a", "a1"}, {"b", "b2"}}));
    // Returning an invalid QVariant removes the key. Mapping a list behaves differently: it keeps
    // the place and fills it with the null placeholder.
    const auto dropped = kxf_dictionaryByMappingWithBlock(
        base, [](const QString& key, const QVariant& value) { return key == "a" ? QVariant() : value; });
    EXPECT_EQ(dropped, (QVariantMap{{"b", 2}}));
}

TEST(CollectionExtensions, CombinedKeys) {
    const QVariantMap row = {{"product", "P1"}, {"units", 1.0}, {"store", platform::nullValue()}};
    // An absent key gives an empty string, not a shorter list, so each value stays at the position
    // of its key.
    EXPECT_EQ(kxf_arrayWithValuesForKeys(row, {"product", "absent", "units"}), (QVariantList{"P1", "", 1.0}));
    // The parts are joined by semicolons: the absent key leaves an empty part, 1.0 is written as
    // 1, and the null placeholder has its own text, so it differs from absent.
    EXPECT_EQ(kxf_combinedKeyForKeys(row, {"product", "absent", "units", "store"}), "P1;;1;<null>");
    // Combined keys are text, so values that differ in type can produce the same part; here the
    // number, the string and true all become 1.
    EXPECT_EQ(kxf_combinedKeyForObjects(QVariantList{1, 1.0, "1", true}), "1;1;1;1");

    const auto groups = kxf_groupByCombinedKeyFromKeys(kRows, {"product", "store"});
    // The five keys are P1;US for a and e, P2;DE for b, P1;DE for c, P1; for u and P2;US for d.
    EXPECT_EQ(groups.size(), 5);
    EXPECT_EQ(names(groups.value("P1;US")), QStringList({"a", "e"}));
    EXPECT_EQ(names(groups.value("P1;")), QStringList({"u"}));

    const auto keyed = kxf_keyByCombinedKeyFromKeys(kRows, {"product", "store"});
    EXPECT_EQ(keyed.value("P1;US").value("name"), "e");

    // One per combined key, the last of each: a, b, c, u, d, e -> b, c, u, d, e.
    EXPECT_EQ(names(kxf_arrayByDiscardingDuplicatesForKeys(kRows, {"product", "store"})), QStringList({"b", "c", "u", "d", "e"}));
}

TEST(CollectionExtensions, SortingByValuesAndKeyPaths) {
    // A missing value sorts first, then numbers by size whatever their type, then texts.
    EXPECT_EQ(kxf_sortedArray(QVariantList{3, 1.5, "b", QVariant(), 2, "a"}), (QVariantList{QVariant(), 1.5, 2, 3, "a", "b"}));
    // Upper case comes before lower case, so "B" precedes "a".
    EXPECT_EQ(kxf_sortedArray(QStringList{"b", "B", "a"}), QStringList({"B", "a", "b"}));

    // By units, ties broken by store (no store first), then stable.
    EXPECT_EQ(names(kxf_sortedArrayWithProperties(kRows, {"units", "store"})), QStringList({"a", "d", "b", "c", "e", "u"}));
    // u has no store and leads, then DE, then US. Within a store the input order is kept, which
    // shows that the sort is stable.
    EXPECT_EQ(names(kxf_sortedArrayWith(kRows, "store")), QStringList({"u", "b", "c", "a", "d", "e"}));
    EXPECT_EQ(names(kxf_sortedArrayWithProperties(kRows, {})), names(kRows));
}

TEST(CollectionExtensions, Filters) {
    struct Case {
        QString key;
        QVariant value;
        QStringList expected;
    };
    // Numbers match by value, so 2 also finds 2.0, but the text "2" finds nothing. An invalid
    // value and the null placeholder both mean "has no value", so asking for either on "store"
    // gives u, and asking on a key that no row has gives all six.
    const Case cases[] = {
        {"units", 2, {"b", "c", "e"}},
        {"units", 1.5, {"d"}},
        {"units", "2", {}},
        {"store", "US", {"a", "d", "e"}},
        {"store", QVariant(), {"u"}},
        {"store", platform::nullValue(), {"u"}},
        {"absent", QVariant(), {"a", "b", "c", "u", "d", "e"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(kxf_findAllWhereProperty(kRows, c.key, c.value)), c.expected) << c.key.toStdString();

    // Row u stores the number 1 instead of true and still counts; likewise the 0 in row d counts
    // as false below.
    EXPECT_EQ(names(kxf_findAllWhereTrue(kRows, "free")), QStringList({"a", "u"}));
    EXPECT_EQ(names(kxf_findAllWhereFalse(kRows, "free")), QStringList({"b", "d"})) << "no value is neither YES nor NO";
    EXPECT_EQ(names(kxf_findAllWithPredicate(kRows, [](const QVariantMap& row) { return row.value("units").toDouble() > 1.5; })),
              QStringList({"b", "c", "u", "e"}));
}

TEST(CollectionExtensions, MappingNeverChangesTheCount) {
    const QVariantList nothing = kxf_arrayByMappingWithBlock(kRows, [](const QVariantMap&) { return QVariant(); });
    ASSERT_EQ(nothing.size(), kRows.size());
    for (const QVariant& v : nothing) EXPECT_TRUE(platform::isNullPlaceholder(v));

    const QVariantList stores = kxf_arrayByMappingWithBlock(kRows, [](const QVariantMap& row) { return row.value("store"); });
    // Index 3 is row u, which has no store. Its place is filled, so the US of row d is still found
    // at index 4.
    EXPECT_TRUE(platform::isNullPlaceholder(stores[3]));
    EXPECT_EQ(stores[4], "US");
    // A block that returns a plain type gives a list of that type, and the empty string maps to 0
    // like any other element.
    const QList<int> lengths =
        kxf_arrayByMappingWithBlock(QStringList{"ab", "", "c"}, [](const QString& s) { return int(s.size()); });
    EXPECT_EQ(lengths, QList<int>({2, 0, 1}));
}

TEST(CollectionExtensions, FirstObjectOfClass) {
    auto plain = record({{"name", "p"}});
    auto special = std::make_shared<SpecialRecord>(QVariantMap{{"name", "s"}});
    const QList<RecordPtr> list = {plain, special};
    EXPECT_EQ(kxk_firstObjectOfClass<SpecialRecord>(list), special);
    // A class also matches objects of classes derived from it, but plain comes first in the list
    // and is returned.
    EXPECT_EQ(kxk_firstObjectOfClass<Record>(list), plain);
    EXPECT_EQ(kxk_firstObjectOfClass<SpecialRecord>(QList<Record*>{plain.get(), special.get()}), special.get());
    // The text "x" is not an object and is passed over.
    EXPECT_EQ(kxk_firstObjectOfClass<SpecialRecord>(QVariantList{"x", platform::objectVariant(special)}), special);
    EXPECT_EQ(kxk_firstObjectOfClass<SpecialRecord>(QList<RecordPtr>{plain}), nullptr);
}

TEST(CollectionExtensions, FlatteningSets) {
    const QSet<VariantKey> inner = {1, 2};
    // Sets, lists and string lists are opened and "x" is taken as it is. The 2 occurs in two of
    // them but is kept once, and the inner list holding 4 remains a single member.
    const QSet<VariantKey> set = {QVariant::fromValue(inner), QVariant(QVariantList{2, 3, QVariantList{4}}), "x",
                                  QVariant(QStringList{"y"})};
    const QSet<VariantKey> flat = kxf_setByFlatteningSet(set);
    EXPECT_EQ(flat, (QSet<VariantKey>{1, 2, 3, QVariant(QVariantList{4}), "x", "y"})) << "one level deep only";
    EXPECT_EQ(kxf_setByFlatteningSet(QSet<QSet<int>>{{1, 2}, {2, 3}}), QSet<int>({1, 2, 3}));
}

TEST(CollectionExtensions, IndexPaths) {
    const platform::IndexPath path{0, 3, 1};
    const std::optional<QVariantList> numbers = kxf_indexes(path);
    ASSERT_TRUE(numbers.has_value());
    EXPECT_EQ(*numbers, (QVariantList{0u, 3u, 1u}));
    EXPECT_EQ(kxf_indexPathWithIndexes(*numbers), path);
    // Different number types are accepted as long as the value is a whole number, so 4.0 becomes
    // index 4.
    EXPECT_EQ(kxf_indexPathWithIndexes({qlonglong(2), 4.0, QVariant(5u)}), (platform::IndexPath{2, 4, 5}));

    // The empty path keeps its own entry, so the result has three arrays and the way back restores
    // the same three paths.
    const QList<platform::IndexPath> paths = {path, platform::IndexPath{7}, platform::IndexPath()};
    const QVariantList arrays = kxf_arraysOfIndexesFromIndexPaths(paths);
    EXPECT_EQ(arrays.size(), 3);
    EXPECT_EQ(kxf_indexPathsFromArraysOfIndexes(arrays), paths);

    // A negative number, a fraction, a text and the null placeholder are each refused, even after
    // a valid first index.
    for (const QVariant& bad : {QVariant(-1), QVariant(1.5), QVariant("1"), platform::nullValue()})
        EXPECT_THROW(kxf_indexPathWithIndexes({0, bad}), KXCollectionException) << bad.typeName();
}

TEST(CollectionExtensions, MovePushAndPop) {
    struct Case {
        qsizetype from, to;
        QStringList expected;
    };
    // The target is the position in the finished list, counted after the element was taken out:
    // moving 0 to 2 puts "a" at the very end.
    const Case cases[] = {
        {0, 2, {"b", "c", "a"}},
        {2, 0, {"c", "a", "b"}},
        {1, 1, {"a", "b", "c"}},
        {0, 1, {"b", "a", "c"}},
    };
    for (const Case& c : cases) {
        QStringList list = {"a", "b", "c"};
        kxf_moveObjectFromIndex(list, c.from, c.to);
        EXPECT_EQ(list, c.expected) << c.from << "->" << c.to;
    }
    // Index 3 is one past the end and is refused both as source and as target. Indexes have to be
    // checked before anything is taken out, since the list must still be whole after the throw.
    for (auto [from, to] : {std::pair<qsizetype, qsizetype>{3, 0}, {0, 3}, {-1, 0}}) {
        QStringList list = {"a", "b", "c"};
        EXPECT_THROW(kxf_moveObjectFromIndex(list, from, to), KXCollectionException);
        EXPECT_EQ(list, QStringList({"a", "b", "c"})) << "unchanged";
    }

    QStringList queue;
    tvk_push(queue, QString("a"));
    tvk_push(queue, QString("b"));
    // Push appends and pop takes the oldest element, so this works as a queue, not a stack. A push
    // between two pops does not change that order.
    EXPECT_EQ(tvk_pop(queue), "a");
    tvk_push(queue, QString("c"));
    EXPECT_EQ(tvk_pop(queue), "b");
    EXPECT_EQ(tvk_pop(queue), "c");
    EXPECT_FALSE(tvk_pop(queue).has_value());

    QList<int> numbers = {1};
    kxf_addObjectsFromSet(numbers, QSet<int>{2, 3});
    // Only the added part is sorted, because a set has no order; the original 1 must still be
    // first without help.
    std::sort(numbers.begin() + 1, numbers.end());
    EXPECT_EQ(numbers, QList<int>({1, 2, 3}));
}

TEST(CollectionExtensions, ChangeAnnouncementsSurroundTheBlockInKeyOrder) {
    struct Recorder : platform::KeyValueObservable {
        // Has no default, so it must be set before the recorder is handed to anything that
        // announces changes.
        QStringList* log;
        void willChangeValueForKey(const QString& key) override { log->append("will " + key); }
        void didChangeValueForKey(const QString& key) override { log->append("did " + key); }
    };
    QStringList log;
    Recorder recorder;
    recorder.log = &log;
    // All "will" calls come before the block and all "did" calls after it, both in the order of
    // the keys, not mirrored.
    tvk_changeValuesForKeys(&recorder, {"a", "b"}, [&] { log.append("block"); });
    EXPECT_EQ(log, QStringList({"will a", "will b", "block", "did a", "did b"}));

    bool ran = false;
    tvk_changeValuesForKeys(nullptr, {"a"}, [&] { ran = true; });
    EXPECT_TRUE(ran) << "the change still happens without anyone to tell";
}

TEST(CollectionExtensions, ReschedulingReplacesPendingCalls) {
    QObject receiver;
    QStringList calls;
    // The delay is in seconds, while qWait takes milliseconds. The tag is captured by value
    // because the call runs long after this lambda has returned; calls is captured by reference
    // and must outlive the wait.
    const auto schedule = [&](const QVariant& argument, const QString& tag, double delay = 0.2) {
        kxf_rescheduleSelector(&receiver, "reload", argument, delay, [&calls, tag] { calls.append(tag); });
    };
    schedule(1, "first");
    schedule(1.0, "second");  // equal argument: replaces the first
    schedule("1", "other-arg");  // another argument: its own call
    kxf_rescheduleSelector(&receiver, "refresh", 1, 0.2, [&] { calls.append("other-selector"); });
    // A pending call is identified by receiver, selector name and argument together. Four were
    // scheduled and one was replaced, so three are left.
    EXPECT_EQ(kxf_pendingDeferredCallCount(), 3);
    QTest::qWait(20);
    EXPECT_TRUE(calls.isEmpty()) << "nothing runs before the delay";
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls.size() >= 3; }, 10000));
    // Waits a little longer so that a wrongly kept "first" would also have time to run and be
    // seen.
    QTest::qWait(50);
    // The order among calls with the same delay is not part of the check, so the tags are sorted.
    calls.sort();
    EXPECT_EQ(calls, QStringList({"other-arg", "other-selector", "second"}));
    EXPECT_EQ(kxf_pendingDeferredCallCount(), 0);

    // Cancelling; and a receiver destroyed first takes its calls with it.
    calls.clear();
    schedule(QVariant(), "cancelled");
    // Cancelling needs the same receiver, selector and argument as the scheduling, here the
    // invalid QVariant.
    kxf_cancelSelector(&receiver, "reload", QVariant());
    auto doomed = std::make_unique<QObject>();
    kxf_rescheduleSelector(doomed.get(), "reload", QVariant(), 0.01, [&] { calls.append("doomed"); });
    doomed.reset();
    // Checked without processing events in between: both calls must be gone at once, not merely
    // skipped when their time comes.
    EXPECT_EQ(kxf_pendingDeferredCallCount(), 0);
    // With no receiver the block is not run, even with a delay of zero; the wait below would
    // reveal it.
    kxf_rescheduleSelector(nullptr, "reload", QVariant(), 0.0, [&] { calls.append("no receiver"); });
    QTest::qWait(60);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(",").toStdString();

    // A call may reschedule itself.
    int runs = 0;
    // Captures itself by reference, so it must stay alive until its last run. It schedules again
    // after runs 1 and 2 but not after run 3.
    std::function<void()> again = [&] {
        if (++runs < 3) kxf_rescheduleSelector(&receiver, "tick", QVariant(), 0.0, again);
    };
    kxf_rescheduleSelector(&receiver, "tick", QVariant(), 0.0, again);
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs >= 3; }, 10000));
    // Leaves time for an unwanted fourth run before the count is compared.
    QTest::qWait(20);
    EXPECT_EQ(runs, 3);
}
