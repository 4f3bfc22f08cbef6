// Tables of stored objects: the property list of an entity and rows read from it.
#include "common/analytics/data_source/data_transform.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"

#include "platform/store/context_test_support.h"
#include "support/model_store.h"

using namespace context_test;

namespace {
// Adds nothing to its base; it gives the suite its own name while the set-up is inherited.
class DataSourceTypesOfStoredObjects : public testing_support::RealModelStore {};
}  // namespace

TEST_F(DataSourceTypesOfStoredObjects, AttributesByKindAndRelationshipsThatHoldAValue) {
    // The entity work runs inside this callback on the context. A failed ASSERT in it leaves only
    // the lambda.
    on(context, [&] {
        auto product = tvk_insertIntoContext<TVKProduct>(context);
        ASSERT_TRUE(product->setName(QStringLiteral("Box")));
        ASSERT_TRUE(product->setProductTypeIdentifier(7));
        const QVariant object = platform::objectVariant(product);
        // The types are a snapshot of the object at this moment. A relationship counts as a column
        // only while it holds a value, so the list has to be read again after the account is set.
        KXColumnTypes types = KXDataTransform::getProperties(object);
        EXPECT_EQ(types.value("name"), "NSString");
        EXPECT_EQ(types.value("productTypeIdentifier"), "NSNumber");
        EXPECT_FALSE(types.contains("connectAccount"));  // no value yet
        EXPECT_FALSE(types.contains("iconData"));  // bytes are no column

        auto account = tvk_insertIntoContext<TVKConnectAccount>(context);
        ASSERT_TRUE(product->setConnectAccount(account));
        types = KXDataTransform::getProperties(object);
        EXPECT_EQ(types.value("connectAccount"), "NSManagedObject");

        const auto table = KXDataSource::createWithArray(QVariantList{object}, {"name", "productTypeIdentifier"});
        ASSERT_EQ(table->count(), 1);
        EXPECT_EQ(table->valueForKeyAt("name", 0).toString(), "Box");
        // The filter works on cells read from the entity: the stored 7 must compare as a number
        // for the row to match.
        EXPECT_EQ(table->filterWithString("productTypeIdentifier == 7")->count(), 1);
    });
}
