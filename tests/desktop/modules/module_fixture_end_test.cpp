// The modules' fixture ends its store before its temporary folder goes. A context
// still held elsewhere (a block on a queue, a load's child) would otherwise close the
// store later on its own thread, deleting the store's log while the folder is being
// removed: the removal then fails on the missing file and leaves the folder behind.
#include "desktop/modules/module_test_support.h"

#include "common/model/tvk_connect_account.h"

#include "platform/store/store_error.h"

#include <QFileInfo>

// A namespace of its own: the test sources are compiled in batches.
namespace module_fixture_end_test {

class EndedFixture : public module_test::ModuleTest {
public:
    void TestBody() override {}
    using module_test::ModuleTest::inStoreDo;
    using module_test::ModuleTest::SetUp;
    using module_test::ModuleTest::TearDown;
    ManagedObjectContextPtr rootContext() const { return root; }
    QString folder() const { return dir.path(); }
};

TEST(ModuleFixtureEnd, TheStoreIsClosedBeforeTheFolderGoesThoughItsContextIsStillHeld) {
    ManagedObjectContextPtr held;
    QString folder;
    {
        EndedFixture fixture;
        fixture.SetUp();
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        fixture.inStoreDo([](const ManagedObjectContextPtr& c) { tvk_insertIntoContext<TVKConnectAccount>(c)->setName("A"); });
        held = fixture.rootContext();
        folder = fixture.folder();
        fixture.TearDown();
    }
    EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    // Nothing reaches the store's files any more, whoever still holds its context.
    held->performAndWait([&] {
        tvk_insertIntoContext<TVKConnectAccount>(held)->setName("B");
        platform::Error error;
        EXPECT_FALSE(held->save(&error));
        EXPECT_EQ(error.code(), qint64(platform::store::StoreClosed)) << error.debugString().toStdString();
    });
}

}  // namespace module_fixture_end_test
