/*
 * Runs KXFileUtils against real files in a temporary folder that each test gets for itself. Most
 * tests build a small tree, take a snapshot of it as a map from relative path to kind, mode and
 * content, call one operation and compare snapshots, so a lost mode, a followed link or a leftover
 * staging item shows up as a difference. Operations come in two forms: given an error pointer,
 * even a null one, they return false on failure, and without one they throw KXException. Both
 * forms are covered, as are links, special files, a second file system and walks that are stopped
 * halfway.
 */
#include "common/framework/utilities/files/file_utils.h"

#include "platform/foundation/bundle.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using platform::Error;

namespace {

// The POSIX calls below take bytes, so a path is converted with the same encoding that QFile uses
// for file names.
QByteArray enc(const QString& path) { return QFile::encodeName(path); }

// The mode is set by chmod after the file is written, so the process's umask has no say in it and
// snapshots can rely on the exact bits. A failed ASSERT leaves only this helper, not the test that
// called it.
void writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.close();
    ::chmod(enc(path).constData(), mode);
}

// A file that cannot be opened gives a marker instead of an empty array, so it cannot pass for an
// existing empty file in a comparison.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Everything under a path (the path itself included, as ""), by relative path:
// kind, mode and content or link target. Never opens anything but regular files.
using Snapshot = QMap<QString, QString>;

// Adds one item to the map and calls itself for a folder's entries. It uses lstat, so a link is
// recorded as a link, dangling or not, and a link to a folder is not walked into. A path that does
// not exist adds nothing, which makes its snapshot an empty map.
void snapshotInto(const QString& path, const QString& relative, Snapshot* out) {
    struct stat st;
    if (::lstat(enc(path).constData(), &st) != 0) return;
    // The mask drops the file type and keeps the permission, set-id and sticky bits. In base 8 a
    // file made with 0640 reads "640".
    const QString mode = QString::number(st.st_mode & 07777, 8);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(4096, '\0');
        // readlink writes no terminating zero and returns the length, so the buffer is cut to it:
        // 7 bytes for "one.txt".
        target.truncate(::readlink(enc(path).constData(), target.data(), size_t(target.size())));
        out->insert(relative, "link " + QFile::decodeName(target));
    } else if (S_ISDIR(st.st_mode)) {
        out->insert(relative, "dir " + mode);
        // Hidden brings in dot files and System brings in dangling links and pipes, which a plain
        // listing would miss. Without NoDotAndDotDot the recursion would go round through "." and
        // "..".
        const QStringList names =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        // The root's key is empty, so the keys below it start with a slash: "/sub", then
        // "/sub/two.txt". Two trees in different places can therefore be compared directly.
        for (const QString& name : names) snapshotInto(path + "/" + name, relative + "/" + name, out);
    } else if (S_ISREG(st.st_mode)) {
        out->insert(relative, "file " + mode + " " + QString::fromUtf8(readFile(path)));
    } else {
        // Only the mode is noted, since opening a pipe for reading would block until someone
        // opened it for writing.
        out->insert(relative, "special " + mode);
    }
}

// Two snapshots are equal when they hold the same paths with the same kind, mode and content or
// link target. Times and owners are not part of it, so a copy can equal its source.
Snapshot snapshot(const QString& path) {
    Snapshot s;
    snapshotInto(path, QString(), &s);
    return s;
}

// Owns the temporary folder, which is deleted with its contents when the test's fixture object is
// destroyed. The helpers take paths relative to that folder. They are public because the setUp
// functions in FailedCopyOrMoveChangesNothing call them through a FileUtilsTest reference, which
// protected members would not allow.
class FileUtilsTest : public ::testing::Test {
public:
    // A fatal failure here keeps the test body from running, so no test works with paths below a
    // folder that was not created.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void writeFileAt(const QString& relative, const QByteArray& bytes) const { writeFile(path(relative), bytes); }
    QString path(const QString& relative) const { return m_dir.path() + "/" + relative; }
    void makeDir(const QString& relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    QString root() const { return m_dir.path(); }

    // A folder "tree" with a file, a hidden file, a link and a subfolder.
    void makeTree(const QString& relative, const QByteArray& tag) const {
        // mkpath creates the tree's own folder on the way to "sub", so this has to come before the
        // files. The tag goes into each file's content and tells an old tree from a new one.
        makeDir(relative + "/sub");
        // A mode other than writeFile's default of 0644, so that a copy which does not carry modes
        // over is noticed.
        writeFile(path(relative + "/one.txt"), "one " + tag, 0640);
        writeFile(path(relative + "/.hidden"), "hidden " + tag);
        writeFile(path(relative + "/sub/two.txt"), "two " + tag);
        // The link's target is relative, so it still leads to the "one.txt" beside it after the
        // tree is copied or moved.
        ASSERT_EQ(::symlink("one.txt", enc(path(relative + "/link")).constData()), 0);
    }

private:
    QTemporaryDir m_dir{QDir::tempPath() + "/kxfileutils-XXXXXX"};
};

TEST_F(FileUtilsTest, StandardFoldersAndResourcePaths) {
    // Reads the environment of the test process: XDG_DATA_HOME has to be set there, and the result
    // has to be that folder itself, with nothing appended.
    EXPECT_EQ(KXFileUtils::applicationSupportDirectory(), qEnvironmentVariable("XDG_DATA_HOME"));
    EXPECT_TRUE(KXFileUtils::documentsDirectory().startsWith(qEnvironmentVariable("HOME") + "/"));
    EXPECT_EQ(KXFileUtils::pathInDocumentsForFilename("Rates.plist"), KXFileUtils::documentsDirectory() + "/Rates.plist");
    EXPECT_EQ(KXFileUtils::resourceDirectory(), platform::resourceDirectory());
    EXPECT_EQ(KXFileUtils::pathInResourcesForFilename("style"), platform::resourceDirectory() + "/style");
}

TEST_F(FileUtilsTest, FilesInDirectoryListsNonFoldersAndComparesTheExtensionExactly) {
    // A folder whose name carries the wanted extension must still be left out.
    makeDir("d/folder.txt");
    makeDir("d/sub");
    for (const char* name : {"a.txt", "b.TXT", "c.txt.gz", ".hidden", ".h.txt", "sub/inner.txt"})
        writeFile(path(QString("d/") + name), name);
    ASSERT_EQ(::symlink("folder.txt", enc(path("d/linkdir.txt")).constData()), 0);  // leads to a folder
    ASSERT_EQ(::symlink("missing", enc(path("d/dangling.txt")).constData()), 0);  // leads nowhere
    const QString d = path("d");

    const std::optional<QStringList> txt = KXFileUtils::filesInDirectory(d, "txt");
    ASSERT_TRUE(txt.has_value());
    // Sorted before comparing, so the test does not depend on the order in which the names are
    // returned.
    QStringList sorted = *txt;
    sorted.sort();
    // "b.TXT" differs in case, "c.txt.gz" ends in another extension, and "sub/inner.txt" lies one
    // level down, so none of them is listed.
    EXPECT_EQ(sorted, QStringList({d + "/.h.txt", d + "/a.txt", d + "/dangling.txt"}));

    // Without an extension the hidden files and the other endings come too. The trailing slash
    // must not turn up doubled in the results.
    std::optional<QStringList> all = KXFileUtils::filesInDirectory(d + "/");
    ASSERT_TRUE(all.has_value());
    all->sort();
    EXPECT_EQ(*all,
              QStringList({d + "/.h.txt", d + "/.hidden", d + "/a.txt", d + "/b.TXT", d + "/c.txt.gz", d + "/dangling.txt"}));

    makeDir("empty");
    // An empty folder gives an empty list, whereas a missing path or a regular file gives no list
    // at all. Callers can tell the two apart.
    EXPECT_EQ(KXFileUtils::filesInDirectory(path("empty")), std::optional<QStringList>(QStringList()));
    EXPECT_FALSE(KXFileUtils::filesInDirectory(path("missing")).has_value());
    EXPECT_FALSE(KXFileUtils::filesInDirectory(d + "/a.txt").has_value());
}

TEST_F(FileUtilsTest, CreateDirectory) {
    Error error;
    // The missing parents "x" and "x/y" are created along with the last folder.
    EXPECT_TRUE(KXFileUtils::createDirectory(path("x/y/z"), &error));
    EXPECT_TRUE(QFileInfo(path("x/y/z")).isDir());

    writeFile(path("x/y/z/keep"), "kept");
    // A folder that is already there counts as success, and its contents stay.
    EXPECT_TRUE(KXFileUtils::createDirectory(path("x/y/z"), &error));
    EXPECT_EQ(readFile(path("x/y/z/keep")), "kept");

    // A file where the folder should be is a failure, and the file stays.
    writeFile(path("file"), "content");
    EXPECT_FALSE(KXFileUtils::createDirectory(path("file"), &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_EQ(error.domain(), KXFileUtils::kErrorDomain);
    EXPECT_EQ(readFile(path("file")), "content");

    // Cleared so that the code checked next can only come from the next call, not from the EEXIST
    // above.
    error = Error();
    EXPECT_FALSE(KXFileUtils::createDirectory(path("file/below"), &error));
    EXPECT_EQ(error.code(), ENOTDIR);
    // An explicit nullptr still selects the form that returns false. Leaving the argument out, as
    // on the next line, selects the one that throws.
    EXPECT_FALSE(KXFileUtils::createDirectory(path("file"), nullptr));
    EXPECT_NO_THROW(KXFileUtils::createDirectory(path("a/b")));
}

TEST_F(FileUtilsTest, StagingNamesAreToldFromOtherNames) {
    // A staging name starts with a dot and ends in a separator and six letters or digits.
    // ".kxstage-Ab12" has only four, ".a.b-c_de" has six characters after its last dot but with
    // "-" and "_" among them, and "report.txt.x7Yq2Z" lacks the leading dot.
    const struct {
        const char* name;
        bool staging;
    } cases[] = {
        {".kxstage-Ab12Cd", true},         {".S_D_1_20120101.txt.x7Yq2Z", true},  // hidden "<.name>.XXXXXX" of earlier writes
        {".S_D_1.txt.kxtmp-a1B2c3", true},  // a copy's or move's staging folder
        {"S_D_1_20120101.txt", false},     {".notes", false},
        {".kxstage-Ab12", false},          {".a.b-c_de", false},
        {"report.txt.x7Yq2Z", false},
    };
    for (const auto& c : cases) EXPECT_EQ(KXFileUtils::isStagingName(QString::fromLatin1(c.name)), c.staging) << c.name;
}

TEST_F(FileUtilsTest, CreateFileReplacesWholeAndWritesUtf8) {
    const QString file = path("f.txt");
    EXPECT_TRUE(KXFileUtils::createFileAtPath(file, QByteArray("a much longer first content")));
    // Shorter than the first content, so bytes left over from it would show. The text takes 8
    // bytes in UTF-8: one for "h", two for the accented letter, one for the space and four for the
    // emoji.
    EXPECT_TRUE(KXFileUtils::createFileAtPath(file, QString::fromUtf8("h\u00e9 \U0001F600")));
    EXPECT_EQ(readFile(file), QByteArray("h\xc3\xa9 \xf0\x9f\x98\x80"));
    // With no content given, the file is emptied rather than left as it was.
    EXPECT_TRUE(KXFileUtils::createFileAtPath(file));
    EXPECT_EQ(readFile(file), QByteArray());

    // A replaced file keeps its mode; a name at the file system's limit is written
    // like any other (the staging name does not grow with it).
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(KXFileUtils::createFileAtPath(file, QByteArray("again")));
    // The mask leaves out Qt's "user" bits (0x0700), which describe the calling process's own
    // access and would be set next to the owner's.
    EXPECT_EQ(QFile::permissions(file) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);  // owner, group, other
    // 251 letters and ".txt" make 255 bytes, the usual limit for one name, so a staging name built
    // by adding to it would be too long to create.
    const QString longest = path(QString(251, u'n') + ".txt");
    // 3 << 20 is 3,145,728 characters of two UTF-8 bytes each, so 6 MiB are written. A character
    // split or lost where two pieces meet would show in the comparison below.
    EXPECT_TRUE(KXFileUtils::createFileAtPath(longest, QString(3 << 20, u'é')));  // several pieces
    EXPECT_EQ(readFile(longest), QString(3 << 20, u'é').toUtf8());
    EXPECT_TRUE(QFile::remove(longest));
    for (const QString& name : QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_FALSE(KXFileUtils::isStagingName(name)) << name.toStdString();

    makeTree("folder", "x");
    const Snapshot before = snapshot(root());
    // Unlike a copy or move, writing a file does not replace a folder, and it does not create a
    // missing parent either.
    EXPECT_FALSE(KXFileUtils::createFileAtPath(path("folder"), QByteArray("x")));
    EXPECT_FALSE(KXFileUtils::createFileAtPath(path("missing/f"), QByteArray("x")));
    EXPECT_EQ(snapshot(root()), before);
}

TEST_F(FileUtilsTest, DeleteRemovesTreesAndLinksButNotWhatLinksPointTo) {
    makeTree("tree", "t");
    makeTree("kept", "k");
    // Both links lead to the separate tree "kept", one from inside the tree to be deleted and one
    // as the deleted path itself. A removal that followed either of them would empty "kept".
    ASSERT_EQ(::symlink(enc(path("kept")).constData(), enc(path("tree/sub/outside")).constData()), 0);
    ASSERT_EQ(::symlink(enc(path("kept")).constData(), enc(path("linkToKept")).constData()), 0);
    const Snapshot kept = snapshot(path("kept"));

    Error error;
    EXPECT_TRUE(KXFileUtils::deleteFileAtPath(path("tree"), &error));
    EXPECT_TRUE(KXFileUtils::deleteFileAtPath(path("linkToKept"), &error));
    EXPECT_FALSE(KXFileUtils::fileExistsAtPath(path("tree")));
    EXPECT_FALSE(KXFileUtils::fileExistsAtPath(path("linkToKept")));
    EXPECT_EQ(snapshot(path("kept")), kept);

    // The tree is already gone. The plain form reports that as ENOENT, while the IfExists form
    // counts it as success.
    EXPECT_FALSE(KXFileUtils::deleteFileAtPath(path("tree"), &error));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_TRUE(KXFileUtils::deleteFileAtPathIfExists(path("tree"), &error));
    EXPECT_NO_THROW(KXFileUtils::deleteFileAtPathIfExists(path("tree")));
}

// The long walks of a take-over: a copy straight to a new path, synced file by file or
// not, and a removal, each ending where a stop is asked, what was done left done.
TEST_F(FileUtilsTest, ALongCopyOrRemovalEndsWhereAStopIsAsked) {
    makeTree("tree", "t");
    const Snapshot source = snapshot(path("tree"));
    Error error;
    for (const bool syncEachFile : {true, false}) {
        const QString target = path(syncEachFile ? "synced" : "unsynced");
        // An empty function in place of the stop check is accepted and lets the copy run to its
        // end.
        ASSERT_TRUE(KXFileUtils::copyToNewPath(path("tree"), target, syncEachFile, {}, &error))
            << error.debugString().toStdString();
        EXPECT_EQ(snapshot(target), source);
    }
    // Only where nothing is yet.
    EXPECT_FALSE(KXFileUtils::copyToNewPath(path("tree"), path("synced"), false, {}, &error));
    EXPECT_EQ(error.code(), EEXIST);
    EXPECT_EQ(snapshot(path("synced")), source);

    // In name order: the folder, ".hidden" and "link" before the stop at "one.txt".
    int asked = 0;
    // The check is asked once before each item. Calls 1 to 3 return false and let the folder,
    // ".hidden" and "link" through, and call 4, before "one.txt", returns true.
    EXPECT_FALSE(KXFileUtils::copyToNewPath(
        path("tree"), path("part"), false, [&] { return ++asked > 3; }, &error));
    EXPECT_TRUE(KXFileUtils::isStopped(error)) << error.debugString().toStdString();
    // The partial copy stays on disk, so clearing it away or starting over is up to the caller.
    EXPECT_EQ(snapshot(path("part")).keys(), QStringList({"", "/.hidden", "/link"}));

    asked = 0;
    // The third question ends the removal. A folder can only be removed once it is empty, so the
    // top folder is still there at that point.
    EXPECT_FALSE(KXFileUtils::deleteFileAtPath(
        path("synced"), [&] { return ++asked > 2; }, &error));
    EXPECT_TRUE(KXFileUtils::isStopped(error));
    EXPECT_TRUE(snapshot(path("synced")).contains(""));
    // A later call takes up what the stopped one left and finishes the removal.
    EXPECT_TRUE(KXFileUtils::deleteFileAtPath(
        path("synced"), [] { return false; }, &error));
    EXPECT_FALSE(KXFileUtils::fileExistsAtPath(path("synced")));
}

TEST_F(FileUtilsTest, DeleteFilesFromDirectoryKeepsTheFolderAndItsSubfolders) {
    makeTree("d", "d");
    KXFileUtils::deleteFilesFromDirectory(path("d"));
    // "one.txt", ".hidden" and "link" are gone. The file inside "sub" stays, as the call does not
    // go down into subfolders.
    EXPECT_EQ(snapshot(path("d")).keys(), QStringList({"", "/sub", "/sub/two.txt"}));
    EXPECT_NO_THROW(KXFileUtils::deleteFilesFromDirectory(path("missing")));
}

// Every kind of item onto every kind of target: the target becomes an exact copy
// (modes and links included), the source is untouched, and nothing else is left
// in the target's folder.
TEST_F(FileUtilsTest, CopyReplacesTheTargetWhole) {
    struct Row {
        const char* name;
        bool sourceIsFolder;
        int target;  // 0 nothing, 1 file, 2 folder
    };
    const Row rows[] = {{"file to nothing", false, 0},  {"file over file", false, 1},  {"file over folder", false, 2},
                        {"folder to nothing", true, 0}, {"folder over file", true, 1}, {"folder over folder", true, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works in folders named after it, so nothing from one combination can affect the
        // next.
        const QString src = path(QString("src-") + row.name), out = path(QString("out-") + row.name);
        const QString dst = out + "/target";
        makeDir(QString("out-") + row.name);
        if (row.sourceIsFolder) makeTree(QString("src-") + row.name, "new");
        else writeFile(src, "new", 0640);
        // Longer than the new content, so writing over it in place would leave a visible tail.
        if (row.target == 1) writeFile(dst, "an old target that is longer than the new one");
        if (row.target == 2) makeTree(QString("out-") + row.name + "/target", "old but with more in it");
        // Has no counterpart in the source: it would survive if the two folders were merged
        // instead of the target being replaced.
        if (row.target == 2) writeFile(dst + "/only-in-old", "old");

        const Snapshot source = snapshot(src);
        Error error;
        ASSERT_TRUE(KXFileUtils::copyFileFromPath(src, dst, &error)) << error.debugString().toStdString();
        EXPECT_EQ(snapshot(dst), source);
        EXPECT_EQ(snapshot(src), source);
        // Hidden and System are asked for because a forgotten staging item would have a name
        // starting with a dot.
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"target"});
    }
}

TEST_F(FileUtilsTest, MoveReplacesTheTargetWhole) {
    // The target kinds are numbered as in the copy test: 0 nothing, 1 file, 2 folder. With both
    // kinds of source that makes six cases, and the tag "2-1", for instance, is a folder moved
    // over a folder.
    for (int target = 0; target < 3; ++target) {
        for (bool sourceIsFolder : {false, true}) {
            SCOPED_TRACE(QString("target kind %1, folder %2").arg(target).arg(sourceIsFolder).toStdString());
            const QString tag = QString("%1-%2").arg(target).arg(sourceIsFolder);
            const QString src = path("src-" + tag), out = path("out-" + tag), dst = out + "/target";
            makeDir("out-" + tag);
            if (sourceIsFolder) makeTree("src-" + tag, "new");
            else writeFile(src, "new");
            if (target == 1) writeFile(dst, "an old target that is longer than the new one");
            if (target == 2) makeTree("out-" + tag + "/target", "old");

            // Taken before the move, since afterwards there is no source left to compare with.
            const Snapshot source = snapshot(src);
            Error error;
            ASSERT_TRUE(KXFileUtils::moveFileFromPath(src, dst, &error)) << error.debugString().toStdString();
            EXPECT_EQ(snapshot(dst), source);
            EXPECT_FALSE(KXFileUtils::fileExistsAtPath(src));
            EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                      QStringList{"target"});
        }
    }
}

TEST_F(FileUtilsTest, CopyOrMoveOntoItselfKeepsTheData) {
    writeFile(path("a"), "precious");
    makeTree("t", "precious");
    const Snapshot before = snapshot(root());
    Error error;
    // The same item is named in different spellings here: through "./", through the parent folder
    // and with a trailing slash. Comparing the path strings would not be enough to notice it, and
    // clearing the target first would destroy the only copy.
    EXPECT_TRUE(KXFileUtils::copyFileFromPath(path("a"), path("./a"), &error));
    EXPECT_TRUE(KXFileUtils::moveFileFromPath(path("a"), root() + "/../" + QFileInfo(root()).fileName() + "/a", &error));
    EXPECT_TRUE(KXFileUtils::copyFileFromPath(path("t"), path("t/"), &error));
    EXPECT_TRUE(KXFileUtils::moveFileFromPath(path("t"), path("t"), &error));
    EXPECT_EQ(snapshot(root()), before);
}

// Failures of either operation, in its error-reporting form: a NO with an error,
// no exception, and not a byte changed anywhere in the fixture (the target as it
// was, the source as it was, no temporary sibling left behind).
TEST_F(FileUtilsTest, FailedCopyOrMoveChangesNothing) {
    // setUp fills the emptied fixture, source and target are relative to it, and copy and move say
    // which of the two operations has to fail for the row.
    struct Row {
        const char* name;
        std::function<void(FileUtilsTest&)> setUp;
        QString source, target;
        bool copy, move;
    };
    const auto existingTargets = [](FileUtilsTest& t) {
        t.makeTree("out", "old");
        t.writeFileAt("out/file", "old file");
    };
    const Row rows[] = {
        {"missing source over a file", existingTargets, "nothing", "out/file", true, true},
        {"missing source over a folder", existingTargets, "nothing", "out", true, true},
        {"target under a regular file (cannot be written, even by root)",
         [](FileUtilsTest& t) {
             t.writeFileAt("src", "new");
             t.writeFileAt("plain", "a file, not a folder");
         },
         "src", "plain/target", true, true},
        {"target folder missing", [](FileUtilsTest& t) { t.writeFileAt("src", "new"); }, "src", "none/target", true, true},
        {"source holds an item that cannot be copied",
         [](FileUtilsTest& t) {
             t.makeTree("src", "new");
             // A pipe deep inside the tree makes the copy fail after it has begun, with the old
             // target still to be kept. The row is for copying only, since a move within one file
             // system can rename the folder without touching its items.
             ASSERT_EQ(::mkfifo(enc(t.path("src/sub/pipe")).constData(), 0600), 0);
             t.makeTree("out", "old");
         },
         "src", "out", true, false},
        {"folder into itself", [](FileUtilsTest& t) { t.makeTree("src", "new"); }, "src", "src/sub/inside", true, true},
    };
    for (const Row& row : rows) {
        for (const bool copying : {true, false}) {
            if (!(copying ? row.copy : row.move)) continue;
            SCOPED_TRACE(std::string(copying ? "copy: " : "move: ") + row.name);
            // Emptied and made again for each row and operation, so every run starts from setUp
            // alone, while the path that the fixture holds stays valid.
            QDir(root()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(root()));
            row.setUp(*this);
            const Snapshot before = snapshot(root());

            Error error;
            // Starts as true, so a call that throws and assigns nothing also fails the check for a
            // false result.
            bool ok = true;
            EXPECT_NO_THROW(ok = copying ? KXFileUtils::copyFileFromPath(path(row.source), path(row.target), &error)
                                         : KXFileUtils::moveFileFromPath(path(row.source), path(row.target), &error));
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.isNull());
            EXPECT_EQ(error.domain(), KXFileUtils::kErrorDomain);
            EXPECT_NE(error.code(), 0);
            EXPECT_FALSE(error.localizedDescription().isEmpty());
            EXPECT_EQ(snapshot(root()), before);
            // Without an error object as well.
            EXPECT_FALSE(copying ? KXFileUtils::copyFileFromPath(path(row.source), path(row.target), nullptr)
                                 : KXFileUtils::moveFileFromPath(path(row.source), path(row.target), nullptr));
            EXPECT_EQ(snapshot(root()), before);
        }
    }
}

TEST_F(FileUtilsTest, CopyIntoAReadOnlyFolderLeavesTheTarget) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, where permission bits do not stop writes; the target-under-a-file "
                        "row of FailedCopyOrMoveChangesNothing covers an unwritable target";
    makeDir("ro");
    writeFile(path("ro/target"), "old");
    writeFile(path("src"), "new");
    ::chmod(enc(path("ro")).constData(), 0555);
    // Taken after the mode change, so that the folder's 0555 is part of the state to be kept.
    const Snapshot before = snapshot(root());
    Error error;
    EXPECT_FALSE(KXFileUtils::copyFileFromPath(path("src"), path("ro/target"), &error));
    EXPECT_FALSE(KXFileUtils::moveFileFromPath(path("src"), path("ro/target"), &error));
    // Both calls write to the same object, so this is the code the move left there.
    EXPECT_EQ(error.code(), EACCES);
    // Has to come before the mode is put back. The write permission is then returned because
    // entries cannot be removed from a folder without it, and the fixture still has to be deleted.
    EXPECT_EQ(snapshot(root()), before);
    ::chmod(enc(path("ro")).constData(), 0755);
}

TEST_F(FileUtilsTest, MoveAcrossFileSystemsReplacesTheTargetAndRemovesTheSource) {
    // Differing device numbers show that the two folders are on different file systems, where
    // rename does not work and a move has to copy and then delete. If they match, or either cannot
    // be read, the test would not reach that path and is skipped.
    struct stat shm, here;
    QTemporaryDir other("/dev/shm/kxfileutils-XXXXXX");
    if (!other.isValid() || ::stat("/dev/shm", &shm) != 0 || ::stat(enc(root()).constData(), &here) != 0 ||
        shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const QString src = other.path() + "/tree";
    QDir().mkpath(src + "/sub");
    writeFile(src + "/one", "new one");
    writeFile(src + "/sub/two", "new two");
    makeTree("target", "old");
    const Snapshot source = snapshot(src);

    Error error;
    ASSERT_TRUE(KXFileUtils::moveFileFromPath(src, path("target"), &error)) << error.debugString().toStdString();
    EXPECT_EQ(snapshot(path("target")), source);
    EXPECT_FALSE(KXFileUtils::fileExistsAtPath(src));
    // The copy needs a place to be built on the target's side, and nothing of it may remain beside
    // the target.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"target"});
}

TEST_F(FileUtilsTest, CopyFilesFromDirectoryCopiesFilesNotSubfolders) {
    makeTree("src", "new");
    makeDir("dst");
    writeFile(path("dst/one.txt"), "old one");
    KXFileUtils::copyFilesFromDirectory(path("src"), path("dst"));
    // An existing file of the same name is replaced, not skipped.
    EXPECT_EQ(readFile(path("dst/one.txt")), "one new");
    EXPECT_EQ(readFile(path("dst/.hidden")), "hidden new");
    EXPECT_FALSE(KXFileUtils::fileExistsAtPath(path("dst/sub")));
    // The link arrives as a link, not as a copy of the file it leads to.
    EXPECT_TRUE(QFileInfo(path("dst/link")).isSymLink());

    // A missing source folder is passed over quietly, but a missing destination raises, since the
    // files found cannot be written.
    EXPECT_NO_THROW(KXFileUtils::copyFilesFromDirectory(path("missing"), path("dst")));
    EXPECT_THROW(KXFileUtils::copyFilesFromDirectory(path("src"), path("no-such-folder")), KXException);
}

TEST_F(FileUtilsTest, RaisingFormsThrowTheirFailureTexts) {
    writeFile(path("file"), "x");
    const QString missing = path("missing"), file = path("file"), target = path("t");
    // expectedStart is the fixed part of the message up to the point where the system's own
    // description begins, which is not compared word for word.
    struct Row {
        std::function<void()> call;
        QString expectedStart;
        QString operation;
    };
    const Row rows[] = {
        {[&] { KXFileUtils::createDirectory(file); },
         "Failed to create directory at path: '" + file + "' with error message: ", "createDirectory"},
        {[&] { KXFileUtils::deleteFileAtPath(missing); }, "Failed to delete file at path '" + missing + "' with error message '",
         "deleteFileAtPath"},
        {[&] { KXFileUtils::copyFileFromPath(missing, target); },
         "Failed to copy file from path: '" + missing + "' to path: '" + target + "' with error message: ", "copyFileFromPath"},
        {[&] { KXFileUtils::moveFileFromPath(missing, target); },
         "Failed to move file from path: '" + missing + "' to path: '" + target + "' with error message: ", "moveFileFromPath"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.operation.toStdString());
        // Caught by hand instead of with EXPECT_THROW, because the exception's texts are checked
        // as well. ADD_FAILURE does not end the loop, so the remaining rows still run.
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        } catch (const KXException& e) {
            EXPECT_TRUE(e.reason().startsWith(row.expectedStart)) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Failed to"));
            EXPECT_GT(e.reason().size(), row.expectedStart.size());  // the error's description follows
            // Only the end is compared, so the operation's name may carry a prefix.
            EXPECT_TRUE(e.operation().endsWith(row.operation));
        }
    }
    // Unlocking has no failure to raise here: a missing path is accepted, and an ordinary file
    // keeps its content.
    EXPECT_NO_THROW(KXFileUtils::unlockFileAtPath(missing));
    EXPECT_NO_THROW(KXFileUtils::unlockFileAtPath(file));
    EXPECT_EQ(readFile(file), "x");
}

}  // namespace
