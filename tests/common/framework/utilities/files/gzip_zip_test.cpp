/*
 * Checks gzip and zip handling through round trips, damaged input, size caps and archives whose
 * names climb out of the target. The gzip tests work in memory, while the ArchiveTest ones build
 * files below a throwaway folder, call the function under test and read the result back with the
 * zip_fixtures helpers. Several of them also compare the complete list of paths on disk, so a
 * leftover working file fails the test as well. TARVEK_TEST_ROOT has to name a writable folder
 * before the run, because the throwaway folders are made in it.
 */
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "common/framework/utilities/files/gzip.h"
#include "common/framework/utilities/files/zip_archive.h"
#include "common/framework/utilities/files/zip_test_fixtures.h"

using namespace zip_fixtures;

namespace {

// Packs data with the zlib header and checksum instead of the gzip ones. Empty input still gives a
// stream of a few bytes, which is how the tests get a valid stream that holds nothing.
QByteArray zlibFramed(const QByteArray& data) {
    // In and out: compress2 reads this as the room available and overwrites it with the bytes
    // really used, hence the worst-case allocation first and the truncate afterwards.
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()),
              Z_DEFAULT_COMPRESSION);
    out.truncate(qsizetype(size));
    return out;
}

// Builds the same 41,301 bytes on each call, so a test can call it again for the expected value.
// The text is long enough to pass small caps midway and to leave plenty of deflate data to damage.
QByteArray sampleText() {
    QByteArray text;
    for (int i = 0; i < 2000; ++i) text += "Line " + QByteArray::number(i) + "\tvalue\t" + QByteArray::number(i * 7) + "\n";
    return text;
}

// Uses lstat so that a link would report its own mode, not that of its destination. If the call
// fails, the zeroed struct gives mode 0, which matches none of the modes expected here.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode;
}

class ArchiveTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each gets its own folder, and
    // QTemporaryDir deletes it with its contents when the fixture is destroyed.
    QTemporaryDir root{qEnvironmentVariable("TARVEK_TEST_ROOT") + "/archive-XXXXXX"};
    QString at(const QString& relative) const { return root.path() + "/" + relative; }
};

// ---------------------------------------------------------------------------
// gzip

TEST(GzipTest, InflatesEitherFramingAndStopsAfterTheFirstStream) {
    const QByteArray text = sampleText();
    const QByteArray gz = gzipDeflate(text);
    ASSERT_FALSE(gz.isEmpty());
    EXPECT_EQ(uchar(gz[0]), 0x1f);  // gzip framing
    EXPECT_EQ(uchar(gz[1]), 0x8b);
    EXPECT_EQ(gzipInflate(gz), text);
    EXPECT_EQ(gzipInflate(zlibFramed(text)), text);
    // Bytes after the end of the first stream are neither an error nor appended to the result.
    EXPECT_EQ(gzipInflate(gz + gzipDeflate("second stream")), text);

    // Empty but not null. The difference matters throughout: a null result means failure, an empty
    // one means success with no data.
    const QByteArray empty("", 0);
    EXPECT_TRUE(gzipInflate(empty).isEmpty());
    EXPECT_FALSE(gzipInflate(empty).isNull());
    // Empty input deflates to nothing at all, not to a header and trailer around an empty stream.
    EXPECT_TRUE(gzipDeflate(empty).isEmpty());
    // An empty stream is data, not a failure.
    EXPECT_EQ(gzipInflate(zlibFramed(QByteArray())), QByteArray(""));
    // QByteArray compares null and empty as equal, so the line above would also accept a failure;
    // this check tells them apart.
    EXPECT_FALSE(gzipInflate(zlibFramed(QByteArray())).isNull());
}

TEST(GzipTest, CorruptTruncatedAndForeignDataIsAnErrorNotAnEmptyResult) {
    const QByteArray gz = gzipDeflate(sampleText());
    QByteArray flipped = gz;
    flipped[gz.size() / 2] = char(flipped[gz.size() / 2] ^ 0x55);
    QByteArray badChecksum = gz;
    // The gzip trailer is eight bytes, four of CRC and then four of length, so size - 6 is the
    // third CRC byte. The deflate data stays intact and only the checksum comparison can notice.
    badChecksum[gz.size() - 6] = char(badChecksum[gz.size() - 6] ^ 0x01);  // the CRC in the trailer
    // The cuts fall at different stages: ten bytes are just the fixed gzip header, and dropping
    // the last four leaves the CRC but loses the length. A decoder that stops at the end of the
    // deflate data would accept the latter.
    const struct {
        const char* label;
        QByteArray data;
    } cases[] = {
        {"plain text", QByteArray("Provider\tCountry\n")},
        {"truncated", gz.left(gz.size() / 2)},
        {"header only", gz.left(10)},
        {"missing trailer", gz.left(gz.size() - 4)},
        {"flipped byte", flipped},
        {"bad checksum", badChecksum},
    };
    for (const auto& c : cases) {
        // Made anew for each row, so that a code set by an earlier row cannot satisfy this one.
        platform::Error error;
        const QByteArray out = gzipInflate(c.data, &error);
        EXPECT_TRUE(out.isNull()) << c.label;
        EXPECT_EQ(error.domain(), kArchiveErrorDomain) << c.label;
        EXPECT_EQ(error.code(), ArchiveErrorCorrupt) << c.label;
        EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.label;
    }
}

TEST(GzipTest, InflationStopsAtTheSizeAndRatioCaps) {
    const QByteArray zeros(64 * 1024, '\0');
    const QByteArray gz = gzipDeflate(zeros);
    platform::Error error;
    // The third argument caps the inflated size: 65,536 zeros do not fit in 10,000 bytes, and the
    // result is null, not the first 10,000 bytes.
    EXPECT_TRUE(gzipInflate(gz, &error, 10000).isNull());
    EXPECT_EQ(error.code(), ArchiveErrorTooLarge);
    EXPECT_EQ(gzipInflate(gz, &error, zeros.size()), zeros);  // exactly at the cap is fine

    // 3 MiB of zeros packs into a few kilobytes: far past 1000:1.
    const QByteArray bomb = gzipDeflate(QByteArray(3 << 20, '\0'));
    ASSERT_LT(bomb.size(), 4 * 1024);
    // The error still may hold the too-large code from the first refusal, which would let the
    // check below pass for the wrong reason.
    error = platform::Error();
    // No size cap is passed here, so the defaults have to refuse these 3,145,728 bytes.
    EXPECT_TRUE(gzipInflate(bomb, &error).isNull());
    EXPECT_EQ(error.code(), ArchiveErrorTooLarge);
}

TEST_F(ArchiveTest, InflatingAFileWritesAllOrNothing) {
    const QString target = at("out.txt");
    // Stands in for a file the user already has; both failures below must leave its contents as
    // they are.
    ASSERT_TRUE(writeFile(target, "earlier contents"));
    const QByteArray gz = gzipDeflate(sampleText());

    // Cutting 20 bytes removes the eight-byte trailer and the last 12 bytes of deflate data, so
    // the fault shows only after most of the text has been inflated.
    ASSERT_TRUE(writeFile(at("corrupt.gz"), gz.left(gz.size() - 20)));
    platform::Error error;
    EXPECT_FALSE(gzipInflateFile(at("corrupt.gz"), target, ArchiveLimits(), &error));
    EXPECT_EQ(error.code(), ArchiveErrorCorrupt);
    EXPECT_EQ(readFile(target), "earlier contents");

    ArchiveLimits small;
    // The text is far longer than 1,000 bytes, so this valid file fails on the cap alone.
    small.maxEntrySize = 1000;
    ASSERT_TRUE(writeFile(at("big.gz"), gz));
    EXPECT_FALSE(gzipInflateFile(at("big.gz"), target, small, &error));
    EXPECT_EQ(error.code(), ArchiveErrorTooLarge);
    EXPECT_EQ(readFile(target), "earlier contents");

    qint64 written = 0;
    EXPECT_TRUE(gzipInflateFile(at("big.gz"), target, ArchiveLimits(), &error, &written));
    EXPECT_EQ(readFile(target), sampleText());
    // The count is of inflated bytes, not of the compressed bytes read.
    EXPECT_EQ(written, sampleText().size());
    EXPECT_EQ(tree(root.path()), QStringList({"big.gz", "corrupt.gz", "out.txt"}));  // no working files left
}

// ---------------------------------------------------------------------------
// Writing and reading zip archives

TEST_F(ArchiveTest, RoundTripKeepsNamesModesAndContents) {
    const QString source = at("Export");
    // The same bytes go into a.png and b.txt, so any difference in their compressed size comes
    // from the file name.
    const QByteArray repeated(10000, 'a');
    ASSERT_TRUE(writeFile(source + "/a.png", repeated));
    ASSERT_TRUE(writeFile(source + "/b.txt", repeated));
    ASSERT_TRUE(writeFile(source + "/2013/Résumé 日本.txt", "日本語のレポート\n"));
    ASSERT_TRUE(writeFile(source + "/.hidden", "dot file"));
    ASSERT_TRUE(writeFile(source + "/run.sh", "#!/bin/sh\n"));
    ASSERT_TRUE(QDir().mkpath(source + "/empty"));
    ::chmod(QFile::encodeName(source + "/run.sh").constData(), 0750);
    ::chmod(QFile::encodeName(source + "/b.txt").constData(), 0604);

    platform::Error error;
    // The third argument leaves out extended attributes when true; the fourth puts the source
    // folder's name in front of each entry, as the named.zip part at the end shows.
    ASSERT_TRUE(zip_archive_path(source, at("export.zip"), true, false, &error)) << error.debugString().toStdString();
    const QList<Listed> entries = listZip(at("export.zip"));
    QStringList names;
    for (const Listed& e : entries) {
        names << QString::fromUtf8(e.name);
        EXPECT_EQ(e.versionMadeBy, 0x0315u);
        if (e.name == "a.png") {
            // Deflate at level 0 wraps the bytes in block headers without shrinking them, so the
            // result is slightly larger than the 10,000 bytes that went in.
            EXPECT_GT(e.compressedSize, e.size);  // level 0
        } else if (e.name == "b.txt") {
            // Ten thousand equal letters must come out below 1,000 bytes, which proves that this
            // entry really was compressed.
            EXPECT_LT(e.compressedSize, e.size / 10);
        } else if (e.name == "run.sh") {
            EXPECT_EQ(e.mode, quint32(S_IFREG | 0750));
        }
    }
    // Sorted because the order in which a folder is read is not part of what is promised here.
    names.sort();
    // Folders get no entries of their own: 2013 appears only as part of a file's path, and the
    // folder named empty is lost, which the restored tree below confirms.
    EXPECT_EQ(names, QStringList({".hidden", "2013/Résumé 日本.txt", "a.png", "b.txt", "run.sh"}));

    ASSERT_TRUE(unzip_archive_to_directory(at("export.zip"), at("restored/"), &error)) << error.debugString().toStdString();
    EXPECT_EQ(tree(at("restored")), QStringList({".hidden", "2013/", "2013/Résumé 日本.txt", "a.png", "b.txt", "run.sh"}));
    EXPECT_EQ(readFile(at("restored/2013/Résumé 日本.txt")), "日本語のレポート\n");
    EXPECT_EQ(readFile(at("restored/a.png")), repeated);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(modeOf(at("restored/run.sh")) & 07777, mode_t(0750));
    EXPECT_EQ(modeOf(at("restored/b.txt")) & 07777, mode_t(0604));
    // No path with the working folder's ".unzip-" mark may remain after a successful extraction.
    EXPECT_EQ(tree(root.path()).filter(".unzip-").size(), 0);

    ASSERT_TRUE(zip_archive_path(source, at("named.zip"), true, true, &error));
    for (const Listed& e : listZip(at("named.zip"))) EXPECT_TRUE(e.name.startsWith("Export/")) << e.name.constData();
}

TEST_F(ArchiveTest, ArchivingReplacesAnArchiveOnlyWhenTheNewOneIsComplete) {
    ASSERT_TRUE(writeFile(at("one.txt"), "one"));
    ASSERT_TRUE(writeFile(at("out.zip"), "previous archive"));
    platform::Error error;
    // A missing source fails, and the file already at the destination must survive the attempt.
    EXPECT_FALSE(zip_archive_path(at("missing"), at("out.zip"), true, false, &error));
    EXPECT_EQ(readFile(at("out.zip")), "previous archive");

    ASSERT_TRUE(zip_archive_path(at("one.txt"), at("out.zip"), true, false, &error));
    const QList<Listed> entries = listZip(at("out.zip"));
    ASSERT_EQ(entries.size(), 1);
    // A single file as the source is stored under its bare name, without any folder.
    EXPECT_EQ(entries[0].name, "one.txt");
    EXPECT_EQ(entries[0].data, "one");
    EXPECT_EQ(tree(root.path()), QStringList({"one.txt", "out.zip"}));
}

TEST_F(ArchiveTest, LinksAreArchivedAsLinksButNeverExtracted) {
    ASSERT_TRUE(writeFile(at("src/data.txt"), "data"));
    ASSERT_EQ(::symlink("data.txt", QFile::encodeName(at("src/link")).constData()), 0);
    ASSERT_TRUE(zip_archive_path(at("src"), at("links.zip"), true, false));
    // Without this flag the loop would pass even if the link had been left out of the archive.
    bool sawLink = false;
    for (const Listed& e : listZip(at("links.zip"))) {
        if (e.name != "link") continue;
        sawLink = true;
        EXPECT_TRUE(S_ISLNK(e.mode));
        // The data of a link's entry is its destination as text, not the contents of the file it
        // leads to.
        EXPECT_EQ(e.data, "data.txt");
    }
    EXPECT_TRUE(sawLink);
    platform::Error error;
    // The link points to a neighbour inside the folder and is refused all the same. The refusal
    // covers the whole archive, so data.txt is not written either.
    EXPECT_FALSE(unzip_archive_to_directory(at("links.zip"), at("out"), &error));
    EXPECT_EQ(error.code(), ArchiveErrorUnsafeEntry);
    EXPECT_TRUE(tree(at("out")).isEmpty());
}

TEST_F(ArchiveTest, ExtendedAttributesTravelInAppleDoubleEntries) {
    ASSERT_TRUE(writeFile(at("src/2013/report.txt"), "report"));
    ASSERT_TRUE(writeFile(at("src/plain.txt"), "no attributes"));
    const QByteArray file = QFile::encodeName(at("src/2013/report.txt"));
    // The explicit length keeps the leading zero byte and takes in the literal's closing one: 2 +
    // 13 + 1 + 1 = 17. Code that treats values as C strings would cut this one to nothing.
    const QByteArray value("\x00\x01 binary value\xff", 17);
    // The second call runs only if the first succeeded, so errno below belongs to the call that
    // failed.
    const bool supported =
        ::setxattr(file.constData(), "user.com.example.origin", value.constData(), size_t(value.size()), 0) == 0 &&
        ::setxattr(file.constData(), "user.tag", "blue", 4, 0) == 0;
    if (!supported) {
        // Just these two codes count as a file system without user attributes; any other one is a
        // real failure. The test then goes on and checks the plain files before it skips.
        ASSERT_TRUE(errno == ENOTSUP || errno == EPERM) << std::strerror(errno);
    }

    platform::Error error;
    ASSERT_TRUE(zip_archive_path(at("src"), at("attrs.zip"), false, false, &error));
    const QList<Listed> entries = listZip(at("attrs.zip"));
    QList<QByteArray> names;
    // Kept in step with entries, so an index found in one list is valid in the other.
    for (const Listed& e : entries) names << e.name;
    if (supported) {
        const qsizetype fileAt = names.indexOf("2013/report.txt");
        ASSERT_GE(fileAt, 0);
        // The attribute entry has to come directly after its file, so there must be one more entry
        // behind it.
        ASSERT_LT(fileAt + 1, names.size());
        EXPECT_EQ(names[fileAt + 1], "__MACOSX/2013/._report.txt");
        EXPECT_EQ(entries[fileAt + 1].data.left(4), QByteArray("\x00\x05\x16\x07", 4));  // AppleDouble
    }
    EXPECT_FALSE(names.contains("__MACOSX/._plain.txt"));  // nothing to carry

    ASSERT_TRUE(unzip_archive_to_directory(at("attrs.zip"), at("out"), &error)) << error.debugString().toStdString();
    // The attribute entries are applied to their files and do not turn up as files or as a
    // __MACOSX folder.
    EXPECT_EQ(tree(at("out")), QStringList({"2013/", "2013/report.txt", "plain.txt"}));
    if (!supported) GTEST_SKIP() << "no user extended attributes on this file system";
    const QByteArray restored = QFile::encodeName(at("out/2013/report.txt"));
    char buffer[64] = {};
    ssize_t n = ::getxattr(restored.constData(), "user.com.example.origin", buffer, sizeof buffer);
    // getxattr returns -1 on failure; raising that to 0 gives an empty value that fails the
    // comparison instead of a negative length.
    EXPECT_EQ(QByteArray(buffer, int(std::max<ssize_t>(n, 0))), value);
    n = ::getxattr(restored.constData(), "user.tag", buffer, sizeof buffer);
    EXPECT_EQ(QByteArray(buffer, int(std::max<ssize_t>(n, 0))), "blue");
    ASSERT_TRUE(zip_archive_path(at("src"), at("skipped.zip"), true, false));
    for (const Listed& e : listZip(at("skipped.zip"))) EXPECT_FALSE(e.name.startsWith("__MACOSX/"));
}

TEST_F(ArchiveTest, UnsafeEntriesAreRefusedAndNothingIsWritten) {
    const QString outside = at("outside.txt");
    // Each row begins with a harmless ok.txt, so an extractor that checks entries only as it
    // reaches them would already have written it. The second row goes two folders down and three
    // up, ending one level above the target; the link row first makes dir a link to the root and
    // then writes through it.
    const struct {
        const char* label;
        QList<Entry> entries;
    } cases[] = {
        {"climbing", {{"ok.txt", "fine"}, {"../outside.txt", "escaped"}}},
        {"climbing inside", {{"ok.txt", "fine"}, {"a/b/../../../outside.txt", "escaped"}}},
        {"backslashes", {{"ok.txt", "fine"}, {"..\\outside.txt", "escaped"}}},
        {"absolute", {{"ok.txt", "fine"}, {QFile::encodeName(outside), "escaped"}}},
        {"link then through it",
         {{"ok.txt", "fine"}, {"dir", QFile::encodeName(root.path()), 0120777}, {"dir/outside.txt", "escaped"}}},
        {"metadata climbing", {{"ok.txt", "fine"}, {"__MACOSX/._..", "x"}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeZip(at("evil.zip"), c.entries)) << c.label;
        ASSERT_TRUE(writeFile(at("target/keep.txt"), "kept"));
        platform::Error error;
        EXPECT_FALSE(unzip_archive_to_directory(at("evil.zip"), at("target/"), &error)) << c.label;
        EXPECT_EQ(error.code(), ArchiveErrorUnsafeEntry) << c.label;
        EXPECT_FALSE(error.localizedDescription().isEmpty()) << c.label;
        // The full listing shows at once that ok.txt, outside.txt and any working folder are
        // absent and that the earlier file is still there.
        EXPECT_EQ(tree(root.path()), QStringList({"evil.zip", "target/", "target/keep.txt"})) << c.label;
        EXPECT_EQ(readFile(at("target/keep.txt")), "kept");
    }
}

TEST_F(ArchiveTest, BombsCorruptAndEmptyArchivesAreRefused) {
    // Two caps that can be passed separately: one entry of 5,000 bytes breaks the first, while two
    // of 3,500 each stay under 4,000 but add up to 7,000, over 6,000.
    ArchiveLimits small;
    small.maxEntrySize = 4000;
    small.maxTotalSize = 6000;
    const QByteArray zeros(3 << 20, '\0');
    QByteArray corrupt = zipBytes(at("scratch.zip"), {{"a.txt", sampleText()}});
    // The data starts after the 30-byte local header and the five letters of the name, at offset
    // 35, so byte 60 lies 25 bytes into it.
    corrupt[60] = char(corrupt[60] ^ 0x20);  // inside the compressed data

    const struct {
        const char* label;
        QByteArray archive;
        ArchiveLimits limits;
        qint64 code;
    } cases[] = {
        {"ratio", zipBytes(at("scratch.zip"), {{"zeros.txt", zeros}}), ArchiveLimits(), ArchiveErrorTooLarge},
        {"entry cap", zipBytes(at("scratch.zip"), {{"big.txt", QByteArray(5000, 'x')}}), small, ArchiveErrorTooLarge},
        {"total cap", zipBytes(at("scratch.zip"), {{"a.txt", QByteArray(3500, 'x')}, {"b.txt", QByteArray(3500, 'y')}}), small,
         ArchiveErrorTooLarge},
        {"corrupt data", corrupt, ArchiveLimits(), ArchiveErrorCorrupt},
        {"not a zip", QByteArray("Provider\tCountry\n"), ArchiveLimits(), ArchiveErrorCorrupt},
        {"no entries", zipBytes(at("scratch.zip"), {}), ArchiveLimits(), ArchiveErrorCorrupt},
    };
    for (const auto& c : cases) {
        // zipBytes returns nothing when it cannot build an archive; without this check a broken
        // fixture would look like a correct refusal. Even an archive with no entries has its
        // closing record.
        ASSERT_FALSE(c.archive.isEmpty()) << c.label;
        ASSERT_TRUE(writeFile(at("in.zip"), c.archive));
        platform::Error error;
        EXPECT_FALSE(unzip_archive_to_directory(at("in.zip"), at("target"), c.limits, &error)) << c.label;
        EXPECT_EQ(error.code(), c.code) << c.label << " " << error.debugString().toStdString();
        // The target folder may be created, but it must be empty.
        EXPECT_EQ(tree(root.path()), QStringList({"in.zip", "target/"})) << c.label;
    }
}

TEST_F(ArchiveTest, ExtractionKeepsOnlyPermissionBitsAndReplacesSameNamedFiles) {
    // The modes cover a setuid file, a sticky folder, an ordinary file and an entry with no mode
    // at all, which must still be extracted.
    ASSERT_TRUE(writeZip(
        at("modes.zip"),
        {{"setuid", "x", 0104777}, {"sticky/", "", 041777}, {"plain.txt", "new", 0100640}, {"sub/deep.txt", "deep", 0}}));
    ASSERT_TRUE(writeFile(at("target/plain.txt"), "old"));
    ASSERT_TRUE(writeFile(at("target/other.txt"), "other"));
    platform::Error error;
    qint64 written = 0;
    ASSERT_TRUE(unzip_archive_to_directory(at("modes.zip"), at("target"), ArchiveLimits(), &error, &written))
        << error.debugString().toStdString();
    // One byte for "x", three for "new" and four for "deep"; the folder adds nothing.
    EXPECT_EQ(written, 8);
    EXPECT_EQ(modeOf(at("target/setuid")) & 07777, mode_t(0777));
    // The replaced file takes the mode from the archive, not the one of the file that stood there.
    EXPECT_EQ(modeOf(at("target/plain.txt")) & 07777, mode_t(0640));
    EXPECT_EQ(readFile(at("target/plain.txt")), "new");
    EXPECT_EQ(readFile(at("target/other.txt")), "other");
    EXPECT_EQ(readFile(at("target/sub/deep.txt")), "deep");
}

TEST(CombinePathsTest, JoinsWithOneSlashAndRefusesLongPaths) {
    EXPECT_EQ(combine_paths({"a/", "/b"}), "/a/b");
    EXPECT_EQ(combine_paths({"/usr", "share", "x.txt"}), "/usr/share/x.txt");
    // The added slash counts: 1,022 letters make a path of 1,023 characters, the longest accepted,
    // and one letter more gives null.
    EXPECT_EQ(combine_paths({QString(1022, 'a')}), "/" + QString(1022, 'a'));
    EXPECT_TRUE(combine_paths({QString(1023, 'a')}).isNull());
}

}  // namespace
