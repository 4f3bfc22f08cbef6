// Model versions and the step-by-step migration of a store file, on test models of
// three versions: 2 drops Account.legacyCode, adds Account.region (default "US") and
// the entity Note; 3 renames Product.account to owner and Account.tags to labels.

#include "platform/foundation/decimal.h"
#include "platform/store/managed_object_context.h"
#include "platform/store/migration.h"
#include "platform/store/store_error.h"

#include "store_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using namespace platform::store;
using platform::Date;
using platform::Decimal;
using platform::Error;

// The order is the order of migration, oldest first. The last entry is the version a store ends
// at: a "Migration 3" store needs no migration, while a "Migration 1" store takes two hops.
const QStringList kVersions = {"Migration 1", "Migration 2", "Migration 3"};

// Builds a fresh ModelVersions for each call, so no test shares one with another. The folder holds
// one JSON file per version, named after it, such as "Migration 1.json".
ModelVersions fixtureVersions() { return ModelVersions(store_test::fixturePath(QStringLiteral("migration")), kVersions); }

// Keeps the migration's expected warnings out of the test output, and shows them to the test.
class LogCapture {
public:
    // qInstallMessageHandler returns the handler it replaces, and the destructor puts that one
    // back. The handler is set for the whole process, so captures must end in the reverse order of
    // their start, as scoped objects do.
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Static because a Qt message handler is a plain function pointer and has no object to write
    // to. The list is not cleared between captures, so a test should look at the newest line and
    // not count lines.
    static QStringList& lines() {
        static QStringList all;
        return all;
    }

private:
    // Takes messages of each type and passes none on to the previous handler. While a capture
    // lives, an unexpected warning is therefore visible only through lines().
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { lines() << message; }
    QtMessageHandler m_previous;
};

// Joins both descriptions for a failed expectation, and returns a std::string because gtest can
// stream and print that directly.
std::string text(const Error& e) { return (e.debugString() + " / " + e.localizedFailureReason()).toStdString(); }

// Every file of the folder with a hash of its bytes.
std::map<std::string, std::string> snapshot(const QString& folder) {
    // A map keyed by file name makes two snapshots comparable with ==: a file added, removed,
    // renamed or changed makes them differ. Subfolders are not looked into.
    std::map<std::string, std::string> out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        // 16 hex digits are the first 8 bytes of the hash, plenty to tell a changed file from an
        // unchanged one and short enough to read in a failure message.
        out[name.toStdString()] =
            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().left(16).toStdString();
    }
    return out;
}

// Writes one row straight through the store, without a context. Each key must name a property of
// the entity, because its index goes unchecked into the row. Properties that are not given keep
// the slot's initial value, as legacyCode does for the account "Second".
ObjectId insert(SqliteStore& store, const QString& entityName, const QVariantMap& values) {
    const EntityDescription* e = store.model().entity(entityName);
    RowValues row(e->properties().size());
    for (auto it = values.begin(); it != values.end(); ++it) row[size_t(e->propertyIndex(it.key()))] = it.value();
    Error error;
    const ObjectId id = store.insertRow(e, row, &error);
    EXPECT_FALSE(id.isNull()) << text(error);
    return id;
}

// The quarter second shows that fractions of a second survive the migration. 0.25 is exact in
// binary, so the test can compare with == and needs no tolerance.
const Date kReleased = Date::fromReferenceSeconds(700000000.25);

// A version 1 store at `path`. With `crashed`, the files are copied while the store is
// still open, as an application that did not close cleanly leaves them: the rows are
// in the WAL, not yet in the store file.
struct V1Store {
    std::shared_ptr<const ManagedObjectModel> model;  // the ids point into it
    // Compared with the metadata after the migration, to show that the store keeps its identity.
    QString uuid;
    // Keyed by the labels writeV1Store gives its rows, "A1" to "P3", so that a test can find a row
    // again after the migration.
    QHash<QString, ObjectId> ids;
};
// Products P1 and P2 belong to account A1, and P3 to A2; A1 has the tags T1 and T2, and A2 has T2
// alone. The tests count on these numbers. If the store can't be opened, the failure is recorded
// and the result comes back without ids.
V1Store writeV1Store(const QString& path, bool crashed) {
    // The store is built in a folder of its own, so that the target folder receives just the files
    // copied below. Tests that take snapshots or count files there depend on it.
    QTemporaryDir staging;
    const QString stagingPath = staging.filePath(QStringLiteral("Data.storedata"));
    Error error;
    V1Store out;
    {
        out.model = fixtureVersions().load("Migration 1", &error);
        auto store = SqliteStore::open(stagingPath, out.model, StoreOptions(), &error);
        EXPECT_TRUE(store) << text(error);
        if (!store) return out;
        out.uuid = store->storeUuid();
        auto& ids = out.ids;
        // A1 has a legacyCode and A2 has none. The migration steps below must treat the two
        // differently, so don't give A2 a code.
        ids["A1"] = insert(*store, "Account", {{"name", "Main"}, {"legacyCode", "X-1"}});
        ids["A2"] = insert(*store, "Account", {{"name", "Second"}});
        ids["T1"] = insert(*store, "Tag", {{"name", "games"}});
        ids["T2"] = insert(*store, "Tag", {{"name", "kids"}});
        ids["P1"] = insert(*store, "Product",
                           {{"name", "One"},
                            {"price", store_test::dec("1.99")},
                            {"released", QVariant::fromValue(kReleased)},
                            {"account", QVariant::fromValue(ids["A1"])}});
        ids["P2"] = insert(*store, "Product", {{"name", "Two"}, {"account", QVariant::fromValue(ids["A1"])}});
        // The price has 27 significant digits, more than a double can hold. It comes through
        // unchanged only if no step on the way turns it into floating point.
        ids["P3"] = insert(*store, "Product",
                           {{"name", "Three"},
                            {"price", store_test::dec("123456789012345678.000000001")},
                            {"account", QVariant::fromValue(ids["A2"])}});
        const RelationshipDescription* tags = store->model().entity("Account")->relationship("tags");
        // T2 is given to both accounts, which makes the relationship a true many-to-many: read
        // from the tag's side it must later yield two accounts.
        EXPECT_TRUE(store->setRelatedIds(ids["A1"], tags, {ids["T1"], ids["T2"]}, &error)) << text(error);
        EXPECT_TRUE(store->setRelatedIds(ids["A2"], tags, {ids["T2"]}, &error)) << text(error);
        if (crashed) {
            // Guards the premise of the crashed case. With an empty WAL the copy would be an
            // ordinary store, and the tests would no longer show that the log is read.
            EXPECT_GT(QFileInfo(stagingPath + "-wal").size(), 0);
            EXPECT_TRUE(QFile::copy(stagingPath, path));
            // SQLite finds the log by its name, so the copy must be called after the new path plus
            // "-wal". Both copies are made while the store is open, since closing it would move
            // the rows into the main file.
            EXPECT_TRUE(QFile::copy(stagingPath + "-wal", path + "-wal"));
        }
    }
    // Here the store has gone out of scope and is closed, so its rows are in the main file and
    // copying that one file is enough.
    if (!crashed) {
        EXPECT_TRUE(QFile::copy(stagingPath, path));
    }
    return out;
}

// An empty store of a version.
void writeEmptyStore(const QString& path, const std::shared_ptr<const ManagedObjectModel>& model) {
    Error error;
    // The opened store is a temporary that is gone when the statement ends, so the file is closed
    // before the caller takes a snapshot or migrates it.
    EXPECT_TRUE(SqliteStore::open(path, model, StoreOptions(), &error)) << text(error);
}

// Opens the file with the newest model and migrates nothing itself, so it succeeds on a file that
// is already at version 3. On failure it returns null, which callers must check before use.
std::unique_ptr<SqliteStore> openV3(const QString& path) {
    Error error;
    auto store = SqliteStore::open(path, fixtureVersions().load("Migration 3", &error), StoreOptions(), &error);
    EXPECT_TRUE(store) << text(error);
    return store;
}

// The slot is looked up in the row's own entity, which may be a sub-entity of the one asked for.
// The key must exist there, under the name its model version uses: "owner" in version 3, "account"
// before.
QVariant valueOf(const StoredRow& row, const QString& key) { return row.values[size_t(row.entity->propertyIndex(key))]; }

// Sorted, so that comparisons don't depend on the order in which a to-many returns its members.
QStringList namesOf(SqliteStore& store, const QList<ObjectId>& ids) {
    QStringList out;
    for (const ObjectId& id : ids) {
        Error error;
        auto row = store.readRow(id, &error);
        // An id whose row can't be read becomes "?" instead of being skipped, so a dangling
        // reference shows up as a difference in the compared list.
        out << (row ? valueOf(*row, "name").toString() : QStringLiteral("?"));
    }
    out.sort();
    return out;
}

TEST(ModelVersions, RenamedPropertiesAndEntitiesAreLoaded) {
    Error error;
    auto v3 = fixtureVersions().load("Migration 3", &error);
    ASSERT_TRUE(v3) << text(error);
    EXPECT_EQ(v3->entity("Product")->relationship("owner")->renamedFrom(), "account");
    EXPECT_EQ(v3->entity("Account")->relationship("products")->renamedFrom(), "");
    auto renamedEntity = ManagedObjectModel::fromJson(
        R"({"version": "R 1", "entities": [{"name": "B", "renamedFrom": "A",
            "attributes": [{"name": "y", "type": "string", "renamedFrom": "x"}]}]})",
        "inline", &error);
    ASSERT_TRUE(renamedEntity) << text(error);
    EXPECT_EQ(renamedEntity->entity("B")->renamedFrom(), "A");
    EXPECT_EQ(renamedEntity->entity("B")->attribute("y")->renamedFrom(), "x");
    // An old name must be a valid name too. "x y" holds a space, so the whole model is refused,
    // where "x" was accepted above.
    EXPECT_FALSE(ManagedObjectModel::fromJson(
        R"({"version": "R 1", "entities": [{"name": "B", "attributes": [{"name": "y", "type": "string", "renamedFrom": "x y"}]}]})",
        "inline", &error));
    EXPECT_EQ(error.code(), ModelInvalid);

    // A version whose file calls itself otherwise is refused.
    QTemporaryDir dir;
    // The copy is named for version 9 while its content still says "Migration 1". Loading has to
    // compare the two, or a misnamed file would pass as another version.
    QFile::copy(store_test::fixturePath("migration/Migration 1.json"), dir.filePath("Migration 9.json"));
    EXPECT_FALSE(ModelVersions(dir.path(), {"Migration 9"}).load("Migration 9", &error));
    EXPECT_EQ(error.code(), ModelInvalid);

    // The version goes between base name and extension, so the file of a hop lies in the store's
    // own folder and keeps its suffix.
    EXPECT_EQ(destinationStorePath("/data/Tarvek.storedata", "Tarvek 3M7"), "/data/Tarvek.Tarvek 3M7.storedata");
}

TEST(Migration, NeedsMigrationByTheFilesVersion) {
    QTemporaryDir dir;
    const ModelVersions versions = fixtureVersions();
    Error error;
    // A valid model that is not in the version list. The store written with it is sound, which
    // separates "unknown version" from "not a store at all".
    auto elsewhere = ManagedObjectModel::fromJson(R"({"version": "Elsewhere 1", "entities": []})", "inline", &error);
    ASSERT_TRUE(elsewhere);
    writeEmptyStore(dir.filePath("v1"), versions.load("Migration 1", &error));
    writeEmptyStore(dir.filePath("v2"), versions.load("Migration 2", &error));
    writeEmptyStore(dir.filePath("v3"), versions.load("Migration 3", &error));
    writeEmptyStore(dir.filePath("other"), elsewhere);
    // The content must be neither empty nor a database: SQLite takes an empty file for a new
    // database, so 4096 filler bytes are written to get StoreNotAStore.
    QFile junk(dir.filePath("junk"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    struct Case {
        const char* file;
        bool needs;
        qint64 errorCode;  // 0: none
    };
    // A missing file is no error and needs no migration, and the current version gives the same
    // answer. The last two rows also return false, so a caller has to look at the error to tell
    // "nothing to do" from "can't be used".
    const Case cases[] = {
        {"missing", false, 0},
        {"v1", true, 0},
        {"v2", true, 0},
        {"v3", false, 0},
        {"other", false, UnknownModelVersion},
        {"junk", false, StoreNotAStore},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Covers the whole folder and not just the file under test, so a journal or a newly
        // created "missing" file would be noticed as well.
        const auto before = snapshot(dir.path());
        Error e;
        EXPECT_EQ(needsMigration(dir.filePath(c.file), versions, &e), c.needs);
        if (c.errorCode == 0) {
            EXPECT_TRUE(e.isNull()) << text(e);
        } else {
            EXPECT_EQ(e.code(), c.errorCode) << text(e);
        }
        // The check leaves no file behind and changes none.
        EXPECT_EQ(snapshot(dir.path()), before);
    }

    // The unknown version is named, and migrating it fails the same way without change.
    Error e;
    const auto before = snapshot(dir.path());
    MigrationManager manager(versions);
    EXPECT_FALSE(manager.migrateStore(dir.filePath("other"), &e));
    EXPECT_EQ(e.code(), UnknownModelVersion);
    EXPECT_TRUE(e.localizedDescription().contains("Elsewhere 1")) << text(e);
    EXPECT_EQ(snapshot(dir.path()), before);
    // Looks at the newest line because the list also holds the messages of the checks above.
    EXPECT_TRUE(log.lines().last().startsWith("No manifest model matches")) << log.lines().join("\n").toStdString();
}

TEST(Migration, ChainKeepsRowsKeysUrisAndRelationships) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Data.storedata");
    // The rows are still in the WAL here, so a migration that copied or read the main file alone
    // would lose them and fail the checks below.
    const V1Store v1 = writeV1Store(path, /*crashed*/ true);

    MigrationManager manager(fixtureVersions());
    QStringList progress;
    // The hop number starts at 1, and the version is the one the hop leads to. Two hops from
    // version 1 therefore report "1/2 Migration 2" and then "2/2 Migration 3".
    manager.setProgressHandler([&](int hop, int count, const QString& version) {
        progress << QStringLiteral("%1/%2 %3").arg(hop).arg(count).arg(version);
    });
    Error error;
    ASSERT_TRUE(manager.needsMigration(path, &error)) << text(error);
    ASSERT_TRUE(manager.migrateStore(path, &error)) << text(error);
    EXPECT_EQ(progress, QStringList({"1/2 Migration 2", "2/2 Migration 3"}));

    // Only the store is left, self-contained: DELETE journal, no backup, no hop files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Data.storedata"});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(20).at(18), 1);  // 1 = rollback journal, 2 = WAL
    file.close();
    // Reads version and uuid from the file itself, before any model is used to open it.
    auto meta = readStoreMetadata(path, &error);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->modelVersion, "Migration 3");
    EXPECT_EQ(meta->storeUuid, v1.uuid);
    EXPECT_FALSE(manager.needsMigration(path, &error));

    auto store = openV3(path);
    ASSERT_TRUE(store);
    const ManagedObjectModel& model = store->model();
    // Ids written before the migration find the same objects after it.
    auto rowFor = [&](const QString& label) {
        // The id goes through its URI and is resolved against the version 3 model, as a reference
        // saved outside the store would be. This works only if the migration keeps primary keys as
        // well as entity identity.
        const ObjectId id = ObjectId::fromUri(v1.ids.value(label).uriRepresentation(), model);
        EXPECT_FALSE(id.isNull()) << label.toStdString();
        auto row = store->readRow(id, &error);
        EXPECT_TRUE(row) << label.toStdString() << " " << id.uriRepresentation().toStdString() << " " << text(error);
        return row;
    };
    auto a1 = rowFor("A1"), a2 = rowFor("A2"), p1 = rowFor("P1"), p3 = rowFor("P3");
    // rowFor records a failure but still returns the empty row, so this check must come before the
    // rows are dereferenced.
    ASSERT_TRUE(a1 && a2 && p1 && p3) << text(error);
    EXPECT_EQ(valueOf(*a1, "name").toString(), "Main");
    EXPECT_EQ(valueOf(*a1, "region").toString(), "US");  // added with its default
    EXPECT_EQ(valueOf(*p1, "name").toString(), "One");
    EXPECT_EQ(valueOf(*p1, "price").value<Decimal>().toString(), "1.99");
    EXPECT_EQ(valueOf(*p1, "released").value<Date>(), kReleased);
    EXPECT_EQ(valueOf(*p3, "price").value<Decimal>().toString(), "123456789012345678.000000001");
    // The renamed to-one and many-to-many carry their members, both ends.
    EXPECT_EQ(valueOf(*p1, "owner").value<ObjectId>(), a1->id);
    EXPECT_EQ(valueOf(*p3, "owner").value<ObjectId>(), a2->id);
    // This is the other end of "owner": products kept its name while its inverse was renamed, and
    // must still find One and Two, but not Three, which belongs to the second account.
    EXPECT_EQ(namesOf(*store, *store->relatedIds(a1->id, model.entity("Account")->relationship("products"), &error)),
              QStringList({"One", "Two"}));
    EXPECT_EQ(namesOf(*store, *store->relatedIds(a1->id, model.entity("Account")->relationship("labels"), &error)),
              QStringList({"games", "kids"}));
    auto t2 = rowFor("T2");
    ASSERT_TRUE(t2);
    // Reads the renamed many-to-many from the tag's side. T2 was given to both accounts, so both
    // names must come back.
    EXPECT_EQ(namesOf(*store, *store->relatedIds(t2->id, model.entity("Tag")->relationship("accounts"), &error)),
              QStringList({"Main", "Second"}));
    // New rows continue after the kept keys.
    EXPECT_EQ(store->maxPrimaryKey(model.entity("Product"), &error).value_or(0), v1.ids["P3"].primaryKey());
}

TEST(Migration, StepsRunInOrderOnTheNewStoreWithTheOldRowsByName) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Data.storedata");
    writeV1Store(path, false);

    MigrationManager manager(fixtureVersions());
    QStringList log;
    // The removed legacyCode becomes a note of its account (saved by the step) and the
    // account's region (left unsaved: the manager saves it).
    manager.registerStepForMigration("Migration 2", [&](const MigrationStepInput& in, Error* error) {
        log << "2a " + in.version;
        // The source is read with its own model, so a step can still ask for legacyCode although
        // the new model has dropped it.
        EXPECT_EQ(in.source->model().versionName(), "Migration 1");
        // Steps are told the path of the store being migrated, not that of the file the hop is
        // writing.
        EXPECT_EQ(in.storePath, path);
        FetchRequest accounts;
        accounts.entityName = "Account";
        auto found = in.context->fetchObjects(accounts, error);
        if (!found) return false;
        for (const ManagedObjectPtr& account : *found) {
            // The id comes from the new store and is used to look up the old row, which works
            // because a hop keeps the keys.
            auto code = in.source->value(account->objectId(), "legacyCode", error);
            if (!code) return false;
            // Two outcomes must be kept apart: no result means the lookup failed and ends the
            // step, while an invalid value means the account had no code. Second takes this path
            // and gets no note.
            if (!code->isValid()) continue;
            ManagedObjectPtr note = in.context->insertNewObject("Note", error);
            note->setValueForKey("text", *code);
            note->setValueForKey("account", QVariant::fromValue(account->objectId()));
        }
        Error unknown;
        // Asking for a property the old model doesn't have is an error and not an empty value. It
        // gets an Error of its own, so that the one handed to the step isn't set by an expected
        // failure.
        EXPECT_FALSE(in.source->value((*found)[0]->objectId(), "nothing", &unknown));
        EXPECT_EQ(unknown.code(), UnknownKey);
        return in.context->save(error);
    });
    // A second step for the same version. Steps of one version run in the order they were
    // registered, so "2b" must follow "2a" in the log.
    manager.registerStepForMigration("Migration 2", [&](const MigrationStepInput& in, Error* error) {
        log << "2b";
        auto rows = in.source->rows("Account", error);
        if (!rows) return false;
        for (const SourceRow& row : *rows) {
            // In a source row an unset property is left out of the values, so contains() tells
            // Main, which had a code, from Second, which did not.
            if (!row.values.contains("legacyCode")) continue;
            ManagedObjectPtr account = in.context->existingObjectWithId(row.id, error);
            if (!account) return false;
            account->setValueForKey("region", "EU");
        }
        // Returns without saving. The region "EU" found at the end shows that the manager saves
        // what a step leaves changed in the context.
        return true;
    });
    manager.registerStepForMigration("Migration 3", [&](const MigrationStepInput& in, Error* error) {
        log << "3";
        // The old rows of this hop are those of version 2, notes of the first step included;
        // their to-ones are ids in the new store.
        auto notes = in.source->rows("Note", error);
        if (!notes) return false;
        // One note, from Main's code "X-1". It can be here only because the first hop's result is
        // the source of the second.
        EXPECT_EQ(notes->size(), 1);
        if (notes->size() == 1) {
            ManagedObjectPtr account =
                in.context->existingObjectWithId(notes->first().values.value("account").value<ObjectId>(), error);
            EXPECT_TRUE(account && account->valueForKey("name").toString() == "Main");
        }
        auto products = in.source->rows("Product", error);
        // The old rows still use the old name "account", although the store now being filled calls
        // it "owner". The size check comes before first(), which needs a non-empty list.
        EXPECT_TRUE(products && products->size() == 3 && products->first().values.contains("account"));
        return true;
    });
    manager.registerPostMigrationStep([&](const MigrationStepInput& in, Error*) {
        log << "post " + in.version;
        // By now the last hop is done and no old store is left to read from, so a post step must
        // not use source.
        EXPECT_EQ(in.source, nullptr);
        EXPECT_EQ(in.storePath, path);
        return true;
    });
    Error error;
    ASSERT_TRUE(manager.migrateStore(path, &error)) << text(error);
    EXPECT_EQ(log, QStringList({"2a Migration 2", "2b", "3", "post Migration 3"}));

    auto store = openV3(path);
    ASSERT_TRUE(store);
    FetchRequest notes;
    notes.entityName = "Note";
    auto result = store->execute(notes, &error);
    ASSERT_TRUE(result && result->objects.size() == 1) << text(error);
    EXPECT_EQ(valueOf(result->objects[0], "text").toString(), "X-1");
    FetchRequest accounts;
    accounts.entityName = "Account";
    // Ascending by name, which puts Main at index 0 and Second at index 1 for the checks below.
    accounts.sortDescriptors = {{"name", true, false}};
    result = store->execute(accounts, &error);
    ASSERT_TRUE(result && result->objects.size() == 2);
    EXPECT_EQ(valueOf(result->objects[0], "region").toString(), "EU");  // Main had a code
    EXPECT_EQ(valueOf(result->objects[1], "region").toString(), "US");
}

TEST(Migration, StepsRunForTheHopsMadeOnly) {
    struct Case {
        const char* start;
        QStringList log;
    };
    // A step is registered for "Migration 1" as well, yet it appears in no log, because no hop
    // leads to the first version. A store that is already current runs no post step either.
    const Case cases[] = {
        {"Migration 1", {"Migration 2", "Migration 3", "post"}},
        {"Migration 2", {"Migration 3", "post"}},
        {"Migration 3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        QTemporaryDir dir;
        const QString path = dir.filePath("Data.storedata");
        Error error;
        writeEmptyStore(path, fixtureVersions().load(c.start, &error));
        // Taken before migrating, to show that migrateStore on a current store succeeds and leaves
        // the file as it was.
        const auto before = snapshot(dir.path());
        MigrationManager manager(fixtureVersions());
        QStringList log;
        for (const QString& v : kVersions)
            manager.registerStepForMigration(v, [&log](const MigrationStepInput& in, Error*) {
                log << in.version;
                return true;
            });
        manager.registerPostMigrationStep([&log](const MigrationStepInput&, Error*) {
            log << "post";
            return true;
        });
        ASSERT_TRUE(manager.migrateStore(path, &error)) << text(error);
        EXPECT_EQ(log, c.log);
        if (c.log.isEmpty()) {
            EXPECT_EQ(snapshot(dir.path()), before);
        }
        EXPECT_EQ(readStoreMetadata(path, &error)->modelVersion, "Migration 3");
    }
}

TEST(Migration, AFailureAnywhereLeavesTheOriginalByteForByte) {
    // The places where a migration can stop: in a step that has already saved, in the second hop
    // after the first succeeded, after the last hop, and in a step that reports success but holds
    // on to its context.
    enum class Where { SecondVersionAfterSaving, ThirdVersion, PostStep, StepKeepsContext };
    const Where cases[] = {Where::SecondVersionAfterSaving, Where::ThirdVersion, Where::PostStep, Where::StepKeepsContext};
    for (Where where : cases) {
        SCOPED_TRACE(int(where));
        QTemporaryDir dir;
        const QString path = dir.filePath("Data.storedata");
        writeV1Store(path, /*crashed*/ true);
        const auto before = snapshot(dir.path());
        ASSERT_EQ(before.size(), 2);  // the store and its WAL

        MigrationManager manager(fixtureVersions());
        // Compared as a whole with the returned error, so the manager must hand a step's own error
        // on unchanged and not wrap it.
        const Error failure = Error::make("test", 7, "The step gave up.");
        // Declared outside the step, so that the copied pointer keeps the context alive after the
        // step has returned.
        std::shared_ptr<ManagedObjectContext> kept;
        manager.registerStepForMigration("Migration 2", [&](const MigrationStepInput& in, Error* error) {
            if (where == Where::StepKeepsContext) kept = in.context;
            if (where != Where::SecondVersionAfterSaving) return true;
            // Saves into the new store before failing, to show that work already written by a hop
            // is dropped and does not reach the original.
            in.context->insertNewObject("Note")->setValueForKey("text", "saved before failing");
            EXPECT_TRUE(in.context->save());
            *error = failure;
            return false;
        });
        manager.registerStepForMigration("Migration 3", [&](const MigrationStepInput&, Error* error) {
            if (where != Where::ThirdVersion) return true;
            *error = failure;
            return false;
        });
        manager.registerPostMigrationStep([&](const MigrationStepInput&, Error*) {
            return where != Where::PostStep;  // no error given: the manager names the failure
        });
        Error error;
        EXPECT_FALSE(manager.migrateStore(path, &error));
        // In these two cases the step gives no error of its own, so the manager supplies
        // MigrationStepFailed. In the other two the step's error comes through.
        if (where == Where::PostStep || where == Where::StepKeepsContext) {
            EXPECT_EQ(error.code(), MigrationStepFailed) << text(error);
        } else {
            EXPECT_EQ(error, failure);
        }
        // Lets go of the context before the folder is compared and migrated again, so the test
        // itself no longer holds anything of the failed hop.
        kept.reset();
        EXPECT_EQ(snapshot(dir.path()), before);

        // Nothing was lost: the same file migrates once the step lets it.
        MigrationManager plain(fixtureVersions());
        // Migrates in the same folder with no steps registered. Leftovers of the failed run would
        // get in its way here.
        ASSERT_TRUE(plain.migrateStore(path, &error)) << text(error);
        auto store = openV3(path);
        ASSERT_TRUE(store);
        FetchRequest products;
        products.entityName = "Product";
        products.resultType = FetchResultType::Count;
        // Three products were in the WAL when the first attempt failed, so the count shows that
        // the log was neither lost nor emptied by it.
        EXPECT_EQ(store->execute(products, &error)->count, 3);
    }
}

// Models written for one case: version 1, and a version 2 that drops a sub-entity or
// changes a type.
void writeModel(const QString& folder, const QString& version, const QString& entities) {
    // The file name has to match the version written inside, since loading refuses a model that
    // calls itself otherwise.
    QFile f(QDir(folder).filePath(version + ".json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The two-argument arg() fills both places in one pass, so a percent sign in the entities
    // would not be taken for another placeholder.
    f.write(QStringLiteral(R"({"name": "Drop", "version": "%1", "entities": [%2]})").arg(version, entities).toUtf8());
}

TEST(Migration, DroppedRowsLeaveNoReferencesAndTypeChangesAreRefused) {
    // Special inherits name from Item, and both relationships of Holder point at Item. A Special
    // row can therefore be a member of either, which is what dropping the entity has to deal with.
    const QString v1 =
        R"({"name": "Holder", "attributes": [{"name": "count", "type": "integer"}],
            "relationships": [{"name": "item", "destination": "Item"},
                              {"name": "items", "destination": "Item", "toMany": true}]},
           {"name": "Item", "attributes": [{"name": "name", "type": "string"}]},
           {"name": "Special", "parent": "Item"})";
    const QString dropsSpecial =
        R"({"name": "Holder", "attributes": [{"name": "count", "type": "integer"}],
            "relationships": [{"name": "item", "destination": "Item"},
                              {"name": "items", "destination": "Item", "toMany": true}]},
           {"name": "Item", "attributes": [{"name": "name", "type": "string"}]})";
    // Differs from version 1 in a single place, the type of count, so a refusal can have no other
    // cause.
    const QString countBecomesText =
        R"({"name": "Holder", "attributes": [{"name": "count", "type": "string"}],
            "relationships": [{"name": "item", "destination": "Item"},
                              {"name": "items", "destination": "Item", "toMany": true}]},
           {"name": "Item", "attributes": [{"name": "name", "type": "string"}]},
           {"name": "Special", "parent": "Item"})";
    for (const QString& second : {dropsSpecial, countBecomesText}) {
        // Models and store have separate folders, so the snapshots of the data folder hold nothing
        // but the store's files.
        QTemporaryDir models, data;
        writeModel(models.path(), "Drop 1", v1);
        writeModel(models.path(), "Drop 2", second);
        const ModelVersions versions(models.path(), {"Drop 1", "Drop 2"});
        const QString path = data.filePath("Data.storedata");
        Error error;
        {
            auto store = SqliteStore::open(path, versions.load("Drop 1", &error), StoreOptions(), &error);
            ASSERT_TRUE(store) << text(error);
            const ObjectId plain = insert(*store, "Item", {{"name", "plain"}});
            const ObjectId special = insert(*store, "Special", {{"name", "special"}});
            // The first holder points at the special row with its to-one and has both items in its
            // to-many; the second points at the plain row. One reference of each kind must go and
            // one of each must stay.
            const ObjectId h1 = insert(*store, "Holder", {{"count", 1}, {"item", QVariant::fromValue(special)}});
            insert(*store, "Holder", {{"count", 2}, {"item", QVariant::fromValue(plain)}});
            ASSERT_TRUE(
                store->setRelatedIds(h1, store->model().entity("Holder")->relationship("items"), {plain, special}, &error));
        }
        const auto before = snapshot(data.path());
        MigrationManager manager(versions);
        if (second == countBecomesText) {
            EXPECT_FALSE(manager.migrateStore(path, &error));
            EXPECT_EQ(error.code(), MigrationFailed);
            // An integer is not converted to text on its own: the migration is refused, and the
            // reason names the entity and property to look at.
            EXPECT_TRUE(error.localizedFailureReason().contains("Holder.count")) << text(error);
            EXPECT_EQ(snapshot(data.path()), before);
            continue;
        }
        ASSERT_TRUE(manager.migrateStore(path, &error)) << text(error);
        auto store = SqliteStore::open(path, versions.load("Drop 2", &error), StoreOptions(), &error);
        ASSERT_TRUE(store) << text(error);
        FetchRequest holders;
        holders.entityName = "Holder";
        // Sorted by count, so index 0 is the holder that pointed at the special row (count 1) and
        // index 1 the other (count 2).
        holders.sortDescriptors = {{"count", true, false}};
        auto rows = store->execute(holders, &error);
        ASSERT_TRUE(rows && rows->objects.size() == 2) << text(error);
        EXPECT_FALSE(valueOf(rows->objects[0], "item").isValid());  // pointed at the dropped row
        EXPECT_TRUE(valueOf(rows->objects[1], "item").isValid());
        const auto items = store->relatedIds(rows->objects[0].id, store->model().entity("Holder")->relationship("items"), &error);
        // A failed read becomes an empty list, which differs from "plain" and so fails the check
        // instead of dereferencing nothing.
        EXPECT_EQ(namesOf(*store, items.value_or(QList<ObjectId>())), QStringList{"plain"});
    }
}

TEST(Migration, AStoreLeftOnlyAsItsBackupIsPutBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Data.storedata");
    writeV1Store(path, false);
    // Leaves the folder as an interruption between setting the old store aside and putting the new
    // one in place would: no file at the path, just the backup.
    ASSERT_TRUE(QFile::rename(path, backupStorePath(path)));
    Error error;
    // The check itself puts the backup back. The answer proves it: a path without a file would
    // give false, while the restored version 1 store gives true.
    EXPECT_TRUE(needsMigration(path, fixtureVersions(), &error)) << text(error);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Data.storedata"});
}

// The store as it was before a migration stays in the backup folder (the data folder
// in the application), byte for byte with the log an unclean exit left, under a name
// a person finds; a later migration keeps its own beside it and never replaces it.
// The versions between are gone.
TEST(Migration, TheStoreAsItWasIsKeptBesideAndNeverReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Data.storedata");
    writeV1Store(path, /*crashed*/ true);
    // Holds the hashes of the file and its log under their old names, to compare with the renamed
    // copies after the migration.
    const auto original = snapshot(dir.path());
    ASSERT_EQ(original.size(), 2u);  // the file and its log

    MigrationManager manager(fixtureVersions());
    // The backup folder may be the store's own folder, because the kept file gets another name:
    // "Data.storedata" becomes "Data (before upgrade).storedata".
    manager.setBackupFolder(dir.path());
    Error error;
    ASSERT_TRUE(manager.migrateStore(path, &error)) << text(error);
    const QString first = dir.filePath("Data (before upgrade).storedata");
    EXPECT_EQ(manager.keptStore(), first);
    auto after = snapshot(dir.path());
    EXPECT_EQ(after["Data (before upgrade).storedata"], original.at("Data.storedata"));
    EXPECT_EQ(after["Data (before upgrade).storedata-wal"], original.at("Data.storedata-wal"));
    EXPECT_EQ(after.size(), 3u) << "only the store and the kept copy with its log";

    // The kept copy opens as the version it was, with every row.
    {
        // Opening the kept copy makes SQLite take in the log beside it, and closing it at the end
        // of this block removes that log. The copy's bytes change here, so the byte-for-byte
        // checks had to come first.
        auto kept = SqliteStore::open(first, fixtureVersions().load("Migration 1", &error), StoreOptions(), &error);
        ASSERT_TRUE(kept) << text(error);
        FetchRequest request;
        request.entityName = "Product";
        request.resultType = FetchResultType::Count;
        auto count = kept->execute(request, &error);
        ASSERT_TRUE(count) << text(error);
        EXPECT_EQ(count->count, 3);
    }
    // A new snapshot is needed because the copy was opened above and no longer matches the
    // original hashes.
    const auto keptFirst = snapshot(dir.path());

    // A second migration of another old store in the same place.
    ASSERT_TRUE(QFile::remove(path));
    // The old file had to be removed first, since QFile::copy does not overwrite. This store is
    // closed cleanly, so it brings no log with it.
    writeV1Store(path, /*crashed*/ false);
    ASSERT_TRUE(manager.migrateStore(path, &error)) << text(error);
    // The first name is taken, so the next free one with a number is used, and keptStore() now
    // gives the copy of the latest migration.
    EXPECT_EQ(manager.keptStore(), dir.filePath("Data (before upgrade 2).storedata"));
    const auto second = snapshot(dir.path());
    EXPECT_EQ(second.at("Data (before upgrade).storedata"), keptFirst.at("Data (before upgrade).storedata"));
    EXPECT_EQ(second.count("Data (before upgrade 2).storedata"), 1u);
    // The store and two kept copies. No log is counted: the first copy's went when it was opened
    // and closed, and the second store had none.
    EXPECT_EQ(second.size(), 3u);
}

}  // namespace
