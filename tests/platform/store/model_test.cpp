/*
 * Checks how a model read from JSON is resolved, how a schema lays it out in tables, and how
 * object ids turn into text and back. The tests share one sample model and ask it for entities and
 * relationships by name; the schema test builds its Schema from that model, and the id test needs
 * it to turn an entity name in a URI back into a description. Resolved links are compared as
 * pointers, so both sides of a comparison must come from the same model instance. The error test
 * instead feeds in small broken models.
 */
#include "store_test_support.h"

#include "platform/store/schema.h"
#include "platform/store/store_error.h"

using namespace store_test;

TEST(Model, LoadsEntitiesWithInheritedPropertiesAndInverses) {
    const auto model = testModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->versionName(), "Test 1");
    const EntityDescription* summary = model->entity("Summary");
    const EntityDescription* record = model->entity("ReportRecord");
    // Stops the test here if either lookup failed, since the lines below dereference both.
    ASSERT_TRUE(summary && record);
    EXPECT_TRUE(summary->isAbstract());
    EXPECT_EQ(record->parent(), summary);
    EXPECT_EQ(record->root(), summary);
    EXPECT_TRUE(record->isKindOf(summary));
    EXPECT_FALSE(summary->isKindOf(record));
    // The count includes Summary itself, so 5 means four entities below it; a sub-entity added to
    // the sample model changes this number and the code count in the schema test.
    EXPECT_EQ(summary->selfAndDescendants().size(), 5u);
    // Inherited properties come first, in the parent's order.
    EXPECT_EQ(record->properties().front()->name(), "startDate");
    EXPECT_EQ(record->attribute("countryIdentifier")->type(), AttributeType::Integer);
    // An inherited relationship still reports the entity that declared it, not the one it was
    // looked up on.
    EXPECT_EQ(record->relationship("product")->entity(), summary);
    EXPECT_EQ(model->entity("Account")->attribute("name")->defaultValue().toString(), "Connect Account");

    const RelationshipDescription* daily = model->entity("Product")->relationship("dailySummaries");
    EXPECT_EQ(daily->inverse(), summary->relationship("product"));
    // An inverse may be one-sided: dailySummaries names Summary's product, yet product names
    // nothing back, because the sub-entities of Summary share it.
    EXPECT_EQ(summary->relationship("product")->inverse(), nullptr);
    EXPECT_EQ(model->entity("Collection")->relationship("products")->inverse(),
              model->entity("Product")->relationship("collections"));
}

TEST(Model, SchemaKeepsHierarchiesInOneTableAndPicksStorageForEachRelationship) {
    const auto model = testModel();
    const Schema schema(*model);
    EXPECT_EQ(schema.tableName(model->entity("DailySummary")), "Summary");
    const auto storage = [&](const char* entity, const char* rel) {
        return schema.mapping(model->entity(entity)->relationship(rel)).storage;
    };
    // Of two paired ends, one owns the column and the other is read through it, so the link is
    // stored once and the ends can't drift apart.
    EXPECT_EQ(storage("Product", "connectAccount"), RelationshipStorage::Column);
    EXPECT_EQ(storage("Account", "products"), RelationshipStorage::InverseColumn);
    EXPECT_EQ(storage("Product", "totals"), RelationshipStorage::Column);
    EXPECT_EQ(storage("Totals", "product"), RelationshipStorage::InverseColumn);
    // These two are each other's inverse, so both must report the join table.
    EXPECT_EQ(storage("Product", "collections"), RelationshipStorage::JoinTable);
    EXPECT_EQ(storage("Collection", "products"), RelationshipStorage::JoinTable);
    EXPECT_EQ(storage("Owner", "favorites"), RelationshipStorage::JoinTable);
    // The to-many end of a shared to-one reads only its own sub-entity's rows.
    const auto& daily = schema.mapping(model->entity("Product")->relationship("dailySummaries"));
    // Rows of all five summary entities sit in one table; without this single code, a product's
    // dailySummaries would also pick up its other kinds of summary.
    EXPECT_EQ(daily.destinationCodes, QList<int>{schema.entityCode(model->entity("DailySummary"))});
    EXPECT_EQ(schema.codes(model->entity("Summary"), true).size(), 5);
}

TEST(Model, BadModelFilesAreErrorsThatSayWhy) {
    struct Bad {
        const char* json;
        const char* reason;
    };
    // Each model breaks one rule. The cycle runs through three entities, so comparing an entity
    // with its direct parent's parent would miss it; in the "disagree" case A.b names a as its
    // inverse while a names c.
    const QList<Bad> cases = {
        {R"({"version":"V","entities":[{"name":"A","attributes":[{"name":"x","type":"money"}]}]})", "unknown type"},
        {R"({"version":"V","entities":[{"name":"A","relationships":[{"name":"b","destination":"B"}]}]})", "unknown destination"},
        {R"({"version":"V","entities":[{"name":"A","relationships":[{"name":"b","destination":"B","toMany":true,"inverse":"a"}]},{"name":"B"}]})",
         "is no relationship"},
        {R"({"version":"V","entities":[{"name":"A","parent":"B"},{"name":"B","parent":"C"},{"name":"C","parent":"A"}]})",
         "cycle"},
        {R"({"version":"V","entities":[{"name":"A","parent":"Z"}]})", "unknown parent"},
        {R"({"version":"V","entities":[{"name":"A","relationships":[{"name":"b","destination":"B","inverse":"a"}]},
            {"name":"B","relationships":[{"name":"a","destination":"A","toMany":true,"inverse":"c"},{"name":"c","destination":"A"}]}]})",
         "disagree"},
        {R"({"version":"V","entities":[{"name":"A","attributes":[{"name":"entity","type":"string"}]}]})", "reserved"},
        {R"({"version":"V","entities":[{"name":"A","attributes":[{"name":"x","type":"string"}]},
            {"name":"B","parent":"A","attributes":[{"name":"x","type":"integer"}]}]})",
         "redeclares"},
        {R"({"version":"V","entities":[{"name":"A"},{"name":"A"}]})", "twice"},
        {R"({"version":"V","entities":[{"name":"A","attributes":[{"name":"x","type":"integer","default":"seven"}]}]})",
         "default"},
        {R"({"entities":[]})", "no version"},
        {R"([1, 2)", "JSON"},
    };
    for (const Bad& c : cases) {
        // A fresh Error for each case keeps one failure's code from satisfying the next check.
        Error error;
        EXPECT_FALSE(ManagedObjectModel::fromJson(QByteArray(c.json), "bad.json", &error)) << c.json;
        EXPECT_EQ(error.code(), ModelInvalid) << c.json;
        EXPECT_TRUE(error.localizedFailureReason().contains(QLatin1String(c.reason)))
            << error.localizedFailureReason().toStdString();
    }
    // A file that can't be read has its own code, distinct from ModelInvalid for bad content.
    Error error;
    EXPECT_FALSE(ManagedObjectModel::loadFile("/nonexistent/Tarvek 3M1.json", &error));
    EXPECT_EQ(error.code(), ModelFileUnreadable);
    EXPECT_FALSE(ManagedObjectModel::loadVersion("No Such Version", &error));
}

TEST(ObjectId, UriTextSurvivesAndRejectsForeignText) {
    const auto model = testModel();
    const EntityDescription* product = model->entity("Product");
    const QString uuid = "0F5E7C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6";
    const ObjectId id = ObjectId::permanent(product, 42, uuid);
    // The URI holds the store's uuid, the entity name, then "p" and the row number, here 42.
    EXPECT_EQ(id.uriRepresentation(), "x-tarvek://0F5E7C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6/Product/p42");
    EXPECT_EQ(ObjectId::fromUri(id.uriRepresentation(), *model), id);
    // Ids of one hierarchy are equal whichever entity of it they name.
    EXPECT_EQ(ObjectId::permanent(model->entity("Summary"), 7, uuid),
              ObjectId::permanent(model->entity("DailySummary"), 7, uuid));
    // Same number and uuid, but Account lies outside Product's hierarchy, so the ids differ.
    EXPECT_NE(ObjectId::permanent(model->entity("Account"), 42, uuid), id);

    const ObjectId t1 = ObjectId::temporary(product), t2 = ObjectId::temporary(product);
    EXPECT_TRUE(t1.isTemporary());
    EXPECT_NE(t1, t2);
    EXPECT_EQ(ObjectId::fromUri(t1.uriRepresentation(), *model), t1);
    // In turn: an unknown entity, a foreign scheme, a malformed uuid, row number 0, text trailing
    // a valid id, and empty text. The whole text must match, so "p1/../x" isn't read as p1.
    for (const char* bad : {"x-tarvek://0F5E7C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6/Nope/p1", "http://example.com/Product/p1",
                            "x-tarvek://not-a-uuid-at-all-but-long-enough-xxxxxxx/Product/p1",
                            "x-tarvek://0F5E7C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6/Product/p0",
                            "x-tarvek://0F5E7C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6/Product/p1/../x", ""})
        EXPECT_TRUE(ObjectId::fromUri(bad, *model).isNull()) << bad;
}
