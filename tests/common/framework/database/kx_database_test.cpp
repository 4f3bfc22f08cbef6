/*
 * Exercises KXDatabase, a wrapper around SQLite, against a fresh database file for each test. SQL
 * and its parameters go in through executeSql, and rows come back as maps from column name to
 * QVariant, so the tests check both how values are bound and how they are read. The temporary
 * folder that holds the database is also the resource folder, which lets tests write scripts and
 * run them by name. Errors are raised as exceptions, which the failure helper turns into a name
 * and a reason to compare.
 */
#include "common/framework/database/kx_database.h"
#include "common/framework/utilities/files/gzip.h"
#include "platform/foundation/date.h"
#include "platform/foundation/key_value_coding.h"

#include <QFile>
#include <QPoint>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class KXDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // folder.
        ASSERT_TRUE(dir.isValid());
        db = std::make_unique<KXDatabase>(dir.filePath(QStringLiteral("test.sqlite")));
        db->setResourceFolder(dir.path());
    }
    // The file is closed on return, so the script is complete before it is run. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    void writeScript(const QString& fileName, const QByteArray& text) {
        QFile file(dir.filePath(fileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Runs the call and answers the exception's name and reason ("" when none).
    template <class F>
    static std::pair<QString, QString> failure(F&& call) {
        // Only KXDatabaseException is caught. Another kind of exception passes through and fails
        // the test.
        try {
            call();
        } catch (const KXDatabaseException& e) {
            return {e.name(), e.reason()};
        }
        return {};
    }

    // Members are destroyed in reverse order, so the database object goes before the folder that
    // holds its file.
    QTemporaryDir dir;
    std::unique_ptr<KXDatabase> db;
};

TEST_F(KXDatabaseTest, ValuesAreReadByDeclaredType) {
    db->executeSql(
        QStringLiteral("create table T (i INTEGER, n int, r REAL, t TEXT, b BLOB, num NUMBER, d DOUBLE, "
                       "v varchar(20))"));
    db->executeSql(QStringLiteral("insert into T values (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
    db->executeSql(QStringLiteral("insert into T values (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {7, true, 2.5, QStringLiteral("x"), QByteArray("\x01\x02", 2), 12.5, 3.25, QStringLiteral("v")});
    // The order by rowid puts the row of NULLs first and the row of values second, as the checks
    // below expect.
    const KXRows rows = db->executeSql(QStringLiteral("select * from T order by rowid"));
    ASSERT_EQ(rows.size(), 2);

    struct Case {
        const char* column;
        // An invalid QVariant stands for a column that is missing from the row. A NULL text is
        // left out, while a NULL INTEGER, REAL or BLOB reads as 0, 0.0 or empty bytes.
        QVariant whenNull;
        QVariant whenSet;
    };
    const Case cases[] = {
        {"i", QVariant(0), QVariant(7)},
        {"n", QVariant(0), QVariant(1)},
        {"r", QVariant(0.0), QVariant(2.5)},
        {"t", QVariant(), QVariant(QStringLiteral("x"))},
        {"b", QVariant(QByteArray("")), QVariant(QByteArray("\x01\x02", 2))},
        // NUMBER and DOUBLE are not among the known words: they read as text.
        {"num", QVariant(), QVariant(QStringLiteral("12.5"))},
        {"d", QVariant(), QVariant(QStringLiteral("3.25"))},
        {"v", QVariant(), QVariant(QStringLiteral("v"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        const QString key = QString::fromLatin1(c.column);
        EXPECT_EQ(rows[0].contains(key), c.whenNull.isValid());
        if (c.whenNull.isValid()) {
            // The type is compared on its own because QVariant treats numbers of different types
            // as equal, such as 0 and 0.0.
            EXPECT_EQ(rows[0].value(key).typeId(), c.whenNull.typeId());
            EXPECT_EQ(rows[0].value(key), c.whenNull);
        }
        EXPECT_EQ(rows[1].value(key).typeId(), c.whenSet.typeId());
        EXPECT_EQ(rows[1].value(key), c.whenSet);
    }
}

TEST_F(KXDatabaseTest, ExpressionsAreTypedByTheirValueAndAnEmptyMaximumIsLeftOut) {
    db->executeSql(QStringLiteral("create table T (i INTEGER)"));
    // Without a group by, an aggregate gives one row even for an empty table: the maximum is NULL
    // and the count is 0.
    const KXRows empty = db->executeSql(QStringLiteral("select max(i) m, count(*) c from T"));
    ASSERT_EQ(empty.size(), 1);
    // Read from column i itself, a NULL would come back as 0. An expression has no declared type
    // to supply that default.
    EXPECT_FALSE(empty[0].contains(QStringLiteral("m")));
    EXPECT_EQ(empty[0].value(QStringLiteral("c")), QVariant(0));

    db->executeSql(QStringLiteral("insert into T values (4)"));
    const KXRows rows = db->executeSql(QStringLiteral("select max(i) m, 'a' || 'b' s, 1.5 * 2 f from T"));
    EXPECT_EQ(rows[0].value(QStringLiteral("m")), QVariant(4));
    EXPECT_EQ(rows[0].value(QStringLiteral("s")), QVariant(QStringLiteral("ab")));
    EXPECT_EQ(rows[0].value(QStringLiteral("f")), QVariant(3.0));
    // An update produces no rows, so its result is empty.
    EXPECT_TRUE(db->executeSql(QStringLiteral("update T set i = 5")).isEmpty());
}

TEST_F(KXDatabaseTest, NumbersAndDatesAreBoundAsReals) {
    // Column x has no declared type, so SQLite stores what was bound without converting it, and
    // typeof(x) shows how the date arrived. Column i would turn a real 3.0 into an integer.
    db->executeSql(QStringLiteral("create table T (i INTEGER, x)"));
    db->executeSql(QStringLiteral("insert into T values (3, ?)"),
                   {QVariant::fromValue(platform::Date::fromUnixSeconds(1352937600))});
    // The integer parameter arrives as the real 3.0 and still matches.
    EXPECT_EQ(db->executeSql(QStringLiteral("select * from T where i = ?"), {3}).size(), 1);
    const KXRows rows =
        db->executeSql(QStringLiteral("select typeof(?) a, typeof(?) b, typeof(x) c, x from T"), {qint64(5), true});
    EXPECT_EQ(rows[0].value(QStringLiteral("a")), QVariant(QStringLiteral("real")));
    EXPECT_EQ(rows[0].value(QStringLiteral("b")), QVariant(QStringLiteral("real")));
    EXPECT_EQ(rows[0].value(QStringLiteral("c")), QVariant(QStringLiteral("real")));
    // The date is stored as its Unix time in seconds.
    EXPECT_EQ(rows[0].value(QStringLiteral("x")), QVariant(1352937600.0));
    // The platform's null value and an invalid QVariant both bind as SQL NULL.
    const KXRows nulls = db->executeSql(QStringLiteral("select ? is null a, ? is null b"), {platform::nullValue(), QVariant()});
    EXPECT_EQ(nulls[0].value(QStringLiteral("a")), QVariant(1));
    EXPECT_EQ(nulls[0].value(QStringLiteral("b")), QVariant(1));
}

TEST_F(KXDatabaseTest, BadParametersRaiseBeforeAnythingRuns) {
    db->executeSql(QStringLiteral("create table T (i INTEGER)"));
    // Two values are given for one placeholder.
    auto [name, reason] = failure([&] { db->executeSql(QStringLiteral("insert into T values (?)"), {1, 2}); });
    EXPECT_EQ(name, KXInternalInconsistencyException);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Number of bound parameters does not match for sql: insert into T")));
    // A QPoint fits in a QVariant but has no SQL form. The reason reports its position counted
    // from 1.
    std::tie(name, reason) = failure([&] { db->executeSql(QStringLiteral("insert into T values (?)"), {QPoint(1, 2)}); });
    EXPECT_EQ(name, KXDatabaseUnrecognizedObjectType);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Active record doesn't know how to handle object:")));
    EXPECT_TRUE(reason.endsWith(QStringLiteral("bound to sql: insert into T values (?) position: 1")));
    // Neither failed insert may leave a row behind.
    EXPECT_TRUE(db->executeSql(QStringLiteral("select * from T")).isEmpty());
}

TEST_F(KXDatabaseTest, SqliteFailuresRaiseWithTheirMessages) {
    db->executeSql(QStringLiteral("create table T (i INTEGER NOT NULL)"));
    struct Case {
        const char* sql;
        const char* reasonStart;
    };
    // The rows fail at different stages: the first while the statement is prepared, the second
    // when it runs into the constraint. A comment alone compiles to no statement at all, so the
    // third fails only when it is run.
    const Case cases[] = {
        {"select * from Missing", "failed to prepare statement: 'select * from Missing' with message: no such table"},
        {"insert into T values (NULL)", "A database constraint was violated. Message: 'NOT NULL constraint failed"},
        {"-- nothing but a comment", "A database error occurred. Return code: 21 Message: '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const auto [name, reason] = failure([&] { db->executeSql(QString::fromLatin1(c.sql)); });
        EXPECT_EQ(name, KXDatabaseSQLiteException);
        // Only the start is compared, since the end of the message is SQLite's own wording.
        EXPECT_TRUE(reason.startsWith(QString::fromLatin1(c.reasonStart))) << reason.toStdString();
    }
    // SQLite creates a missing file but not missing folders, so the constructor itself raises.
    const auto [name, reason] = failure([&] { KXDatabase(dir.filePath(QStringLiteral("no/such/folder/x.sqlite"))); });
    EXPECT_EQ(name, KXDatabaseSQLiteException);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Failed to open database '%1' with message '")
                                      .arg(dir.filePath(QStringLiteral("no/such/folder/x.sqlite")))));
}

TEST_F(KXDatabaseTest, ScriptsRunOneStatementPerLine) {
    // The script has two statements on one line, an empty and a blank line, a Windows line end and
    // a last line without any. SQLite prepares only the first statement of the text it is given,
    // which is why each statement needs its own line.
    writeScript(QStringLiteral("Setup.sql"),
                "create table A (x integer); create table B (y integer)\n"
                "\n   \t\n"
                "insert into A values (1)\r\n"
                "insert into A values (2)");
    db->executeSqlInResource(QStringLiteral("Setup"), QStringLiteral("sql"));
    // The second statement of the first line never ran.
    EXPECT_EQ(db->tableNames(), QStringList{QStringLiteral("A")});
    EXPECT_EQ(db->executeSql(QStringLiteral("select * from A")).size(), 2);

    QFile gz(dir.filePath(QStringLiteral("More.gz")));
    ASSERT_TRUE(gz.open(QIODevice::WriteOnly));
    gz.write(gzipDeflate("insert into A values (3)\n"));
    // The file object stays in scope, so it has to be closed here for the bytes to reach the disk
    // before the script is read.
    gz.close();
    // A gz script is unpacked first and then run like a plain one.
    db->executeSqlInResource(QStringLiteral("More"), QStringLiteral("gz"));
    EXPECT_EQ(db->executeSql(QStringLiteral("select * from A")).size(), 3);

    // Blank lines are skipped, but a comment line is passed to SQLite as a statement and fails
    // like the lone comment in the test above.
    writeScript(QStringLiteral("Commented.txt"), "insert into A values (4)\n-- a comment line\n");
    auto [name, reason] = failure([&] { db->executeSqlInResource(QStringLiteral("Commented"), QStringLiteral("txt")); });
    EXPECT_TRUE(reason.startsWith(QStringLiteral("A database error occurred. Return code: 21")));

    std::tie(name, reason) = failure([&] { db->executeSqlInResource(QStringLiteral("Missing"), QStringLiteral("sql")); });
    EXPECT_EQ(name, KXDatabaseSQLiteException);
    EXPECT_EQ(reason, QStringLiteral("Migration resource not found: Missing"));
    writeScript(QStringLiteral("Broken.gz"), "not gzip at all");
    std::tie(name, reason) = failure([&] { db->executeSqlInResource(QStringLiteral("Broken"), QStringLiteral("gz")); });
    // The file exists, but content that cannot be unpacked is reported as not found, here with the
    // full path instead of the bare resource name.
    EXPECT_EQ(reason, QStringLiteral("Migration file not found: %1").arg(dir.filePath(QStringLiteral("Broken.gz"))));
}

TEST_F(KXDatabaseTest, TableNamesAreQuotedWhenTheirColumnsAreRead) {
    db->executeSql(QStringLiteral("create table Keep (a integer)"));
    // Inside a quoted SQL name a double quote is written twice, so the table is really called Odd
    // "Name.
    db->executeSql(QStringLiteral("create table \"Odd \"\"Name\" (first text, second integer)"));
    // The caller passes the plain name; the quoting is done by columnsForTableName.
    EXPECT_EQ(db->columnsForTableName(QStringLiteral("Odd \"Name")),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // A name that would end the pragma and run a statement of its own is only a name.
    EXPECT_TRUE(db->columnsForTableName(QStringLiteral("Keep); drop table Keep; --")).isEmpty());
    // The odd name matched no table and gave an empty list; Keep must still exist afterwards.
    EXPECT_TRUE(db->tableNames().contains(QStringLiteral("Keep")));
}

TEST_F(KXDatabaseTest, CachedStatementsAreReusedAndSurviveAFailure) {
    // UNIQUE makes a repeated value fail while the statement runs, after it was prepared and
    // cached.
    db->executeSql(QStringLiteral("create table T (i INTEGER UNIQUE)"));
    db->setCacheStatements(true);
    const QString insert = QStringLiteral("insert into T values (?)");
    db->executeSql(insert, {1});
    db->executeSql(insert, {2});
    // The create statement ran before caching was turned on, and both inserts share one SQL text,
    // so a single statement is held.
    EXPECT_EQ(db->cachedStatementCount(), 1);
    EXPECT_EQ(failure([&] { db->executeSql(insert, {1}); }).first, KXDatabaseSQLiteException);
    // SQLite refuses new values for a statement that has run and was not reset, so this insert
    // works only if the failure above left the cached statement reset.
    db->executeSql(insert, {3});
    // The rows are 1, 2 and 3; the repeated 1 was not added.
    EXPECT_EQ(db->executeSql(QStringLiteral("select count(*) c from T")).first().value(QStringLiteral("c")), QVariant(3));
    db->close();
    // Prepared statements belong to their connection, so none may outlive the close.
    EXPECT_EQ(db->cachedStatementCount(), 0);
}

TEST_F(KXDatabaseTest, TransactionsCommitAndRollBack) {
    db->executeSql(QStringLiteral("create table T (i INTEGER)"));
    db->rollbackIfNecessary();  // outside a transaction: nothing to do, no failure
    db->beginTransaction();
    EXPECT_TRUE(db->inTransaction());
    db->executeSql(QStringLiteral("insert into T values (1)"));
    db->rollback();
    EXPECT_FALSE(db->inTransaction());
    db->beginTransaction();
    db->executeSql(QStringLiteral("insert into T values (2)"));
    // The rollback left the table empty, so the next row gets id 1 again, not 2.
    EXPECT_EQ(db->lastInsertRowId(), 1u);
    db->commit();
    // After reopening, the rows come from the file, which shows that the commit reached it.
    db->reopen();
    const KXRows rows = db->executeSql(QStringLiteral("select i from T"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(QStringLiteral("i")), QVariant(2));
}

}  // namespace
