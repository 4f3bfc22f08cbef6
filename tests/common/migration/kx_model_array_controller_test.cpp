// The list controller over active records on a real SQLite file: a new model has its
// row at once, a removed one loses it, and objects that are not models are only listed.
#include "shelf/common/migration/kx_model_array_controller.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class KXNoteRecord : public KXModel {
public:
    static constexpr const char* kClassName = "KXNoteRecord";
    using KXModel::KXModel;
    QString className() const override { return QString::fromLatin1(kClassName); }
};

class KXModelArrayControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        KXModel::setClassPrefix(QStringLiteral("KX"));
        db = std::make_unique<KXDatabase>(dir.filePath(QStringLiteral("notes.sqlite")));
        db->executeSql(QStringLiteral("create table NoteRecord (primaryKey integer primary key autoincrement, text text)"));
    }
    void TearDown() override { KXModel::setClassPrefix(QString()); }
    quint32 rows() { return KXModel::count<KXNoteRecord>(*db); }

    QTemporaryDir dir;
    std::unique_ptr<KXDatabase> db;
};

TEST_F(KXModelArrayControllerTest, NewModelsAreSavedAndRemovedOnesDeleted) {
    KXModelArrayController<KXNoteRecord> controller([this] { return std::make_shared<KXNoteRecord>(db.get()); });
    const auto first = controller.add();
    const auto second = controller.add();
    const auto loose = controller.newObject();  // saved, not listed
    ASSERT_TRUE(first && second && loose);
    EXPECT_TRUE(first->savedInDatabase());
    EXPECT_EQ(rows(), 3u);
    EXPECT_EQ(controller.arrangedObjects(), (QList<std::shared_ptr<KXNoteRecord>>{first, second}));

    controller.removeObject(first);
    EXPECT_FALSE(first->savedInDatabase());
    EXPECT_FALSE(KXModel::find<KXNoteRecord>(*db, 1));
    controller.removeObjectAtArrangedObjectIndex(0);
    EXPECT_TRUE(controller.arrangedObjects().isEmpty());
    EXPECT_EQ(rows(), 1u);  // the one never listed

    // Not listed, or out of range: nothing is deleted.
    controller.removeObject(loose);
    controller.removeObjectAtArrangedObjectIndex(5);
    EXPECT_TRUE(loose->savedInDatabase());
    EXPECT_EQ(rows(), 1u);
}

TEST_F(KXModelArrayControllerTest, ObjectsThatAreNotModelsAreOnlyListed) {
    KXModelArrayController<QString> controller([] { return std::make_shared<QString>(QStringLiteral("new")); });
    const auto text = controller.add();
    EXPECT_EQ(*controller.arrangedObjects().first(), QStringLiteral("new"));
    controller.removeObject(text);
    EXPECT_TRUE(controller.arrangedObjects().isEmpty());
    // A class that makes nothing adds nothing.
    KXModelArrayController<QString> empty(nullptr);
    EXPECT_FALSE(empty.add());
    EXPECT_TRUE(empty.arrangedObjects().isEmpty());
    EXPECT_EQ(rows(), 0u);
}

}  // namespace
