/*
 * Builds archives and report files in a temporary folder, runs EncodingHandler on them, and checks
 * the files, texts and error codes that result. One group of tests covers archives: expanding
 * nested ones, refusing harmful or damaged ones, inflating single files and response bodies, and
 * packing a folder. The other covers text: finding the encoding, reading a file whole or with its
 * fields cut to a bound, and decoding it again as UTF-8 with the charset found. Failure shows as
 * an empty list, a null string or false, with the reason in the error. The size limit and the
 * count of charset detections belong to the class rather than to a test, so tests that use them
 * must restore or compare them.
 */
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "common/download_import/steps_reports/encoding_handler.h"
#include "common/framework/utilities/files/gzip.h"
#include "common/framework/utilities/files/zip_archive.h"
#include "common/framework/utilities/files/zip_test_fixtures.h"

using namespace zip_fixtures;

namespace {

// Each test gets its own folder, removed together with the fixture, so files written by one test
// are not seen by another.
class EncodingHandlerTest : public ::testing::Test {
protected:
    // The environment variable must name an existing folder that can be written to, since
    // QTemporaryDir creates only the last part of the path and puts random characters in place of
    // XXXXXX.
    QTemporaryDir root{qEnvironmentVariable("TARVEK_TEST_ROOT") + "/encoding-XXXXXX"};
    QString at(const QString& relative) const { return root.path() + "/" + relative; }
    // The file decoded again with the charset, as UTF-8; null when it does not read.
    static QByteArray decodedAgainAsUtf8(const QString& path, const QByteArray& charset) {
        // Starts empty but not null, so a file that decodes to no text still differs from one that
        // does not read.
        QByteArray bytes("");
        const bool read = EncodingHandler::writeFileAsUtf8(path, charset, [&](QByteArrayView piece) {
            bytes.append(piece);
            return true;
        });
        return read ? bytes : QByteArray();
    }

    // A zip nested `depth` deep: level k holds "level<k>.txt" and, below the
    // last level, the zip of level k + 1.
    QByteArray nestedZip(int depth, int level = 1) {
        // nestedZip(3) gives level1.txt and nested2.zip, which holds level2.txt and nested3.zip,
        // which holds level3.txt alone. The recursion finishes the inner zip before this level
        // calls zipBytes, so all levels can share one scratch path.
        QList<Entry> entries{{"level" + QByteArray::number(level) + ".txt", "report"}};
        if (level < depth) entries.append({"nested" + QByteArray::number(level + 1) + ".zip", nestedZip(depth, level + 1)});
        return zipBytes(at("scratch.zip"), entries);
    }
};

TEST_F(EncodingHandlerTest, RecognisesArchivesByExactExtension) {
    // Only the last extension is cut, so "x.txt.gz" keeps ".txt". The match is case-sensitive:
    // REPORT.GZ is no archive, yet its base name still loses ".GZ". A name without a dot, such as
    // "zip", is neither an archive nor shortened.
    const struct {
        const char* path;
        bool gzip;
        bool zip;
        const char* baseName;
    } cases[] = {
        {"/r/S_D_80012345_20130401.txt.gz", true, false, "S_D_80012345_20130401.txt"},
        {"/r/archive.zip", false, true, "archive"},
        {"/r/REPORT.GZ", false, false, "REPORT"},
        {"/r/report.txt", false, false, "report"},
        {"/r/zip", false, false, "zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodingHandler::isGzipArchive(c.path), c.gzip) << c.path;
        EXPECT_EQ(EncodingHandler::isZipArchive(c.path), c.zip) << c.path;
        EXPECT_EQ(EncodingHandler::isArchive(c.path), c.gzip || c.zip) << c.path;
        EXPECT_EQ(EncodingHandler::fileNameWithoutExtension(c.path), c.baseName) << c.path;
    }
}

TEST_F(EncodingHandlerTest, ExpandsNestedArchivesAndListsTopLevelFilesOnly) {
    const QByteArray inner = zipBytes(at("scratch.zip"), {{"inner.txt", "inner"}});
    // The outer zip opens into a folder with its base name. The gzip member is inflated beside the
    // other files, and the inner zip gets a folder of its own, whose top-level files are listed
    // too. A file in an ordinary subfolder is written to disk but not listed.
    ASSERT_TRUE(writeZip(at("in/outer.zip"), {{"a.txt", "a"},
                                              {"sales.txt.gz", gzipDeflate("gzipped report")},
                                              {"inner.zip", inner},
                                              {"sub/hidden.txt", "not listed"}}));
    platform::Error error;
    QStringList files = EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/outer.zip"), at("out"), &error);
    // Sorted because the order in which files are listed is not part of what is checked.
    files.sort();
    EXPECT_EQ(files, QStringList({at("out/outer/a.txt"), at("out/outer/inner/inner.txt"), at("out/outer/sales.txt")}))
        << error.debugString().toStdString();
    EXPECT_EQ(readFile(at("out/outer/sales.txt")), "gzipped report");
    EXPECT_EQ(readFile(at("out/outer/inner/inner.txt")), "inner");

    // A gzip file yields its one file, whatever it holds.
    ASSERT_TRUE(writeFile(at("in/bundle.zip.gz"), gzipDeflate(inner)));
    files = EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/bundle.zip.gz"), at("out"), &error);
    EXPECT_EQ(files, QStringList({at("out/bundle.zip")}));
    EXPECT_EQ(readFile(at("out/bundle.zip")), inner);

    // Reports in a subfolder only: nothing to list.
    ASSERT_TRUE(writeZip(at("in/folder.zip"), {{"2013/report.txt", "r"}}));
    EXPECT_TRUE(EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/folder.zip"), at("out"), &error).isEmpty());
    EXPECT_TRUE(QFile::exists(at("out/folder/2013/report.txt")));
    // No working folder with ".expand-" in its name may stay behind once the expansions are done.
    EXPECT_EQ(tree(at("out")).filter(".expand-").size(), 0);
}

TEST_F(EncodingHandlerTest, ExpandingAgainEmptiesAndRefillsTheFolder) {
    ASSERT_TRUE(writeZip(at("in/r.zip"), {{"first.txt", "1"}}));
    platform::Error error;
    EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/r.zip"), at("out"), &error);
    // The same archive path now holds other contents. Had the target folder been merged instead of
    // emptied, first.txt would still be in the tree below.
    ASSERT_TRUE(writeZip(at("in/r.zip"), {{"second.txt", "2"}}));
    const QStringList files = EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/r.zip"), at("out"), &error);
    EXPECT_EQ(files, QStringList({at("out/r/second.txt")}));
    EXPECT_EQ(tree(at("out")), QStringList({"r/", "r/second.txt"}));
}

TEST_F(EncodingHandlerTest, RefusedArchivesLeaveNothingInTheTargetFolder) {
    ASSERT_TRUE(writeFile(at("in/deep4.zip"), nestedZip(4)));
    platform::Error error;
    // Four levels are accepted and give one file each, while six are refused in the table below.
    EXPECT_EQ(EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/deep4.zip"), at("ok"), &error).size(), 4);

    ArchiveLimits small;
    small.maxEntrySize = 10000;
    // 20000 equal bytes shrink to far fewer than the limit of 10000, so the refusal has to come
    // from the inflated size and not from the size of the archive.
    const QByteArray gz = gzipDeflate(QByteArray(20000, 'x'));
    // A gzip header takes at least ten bytes, so the first fifteen end within the compressed data
    // and the stream has no proper end.
    const QByteArray corruptGz = gzipDeflate("Provider\tCountry\n").left(15);
    // Several cases put a good ok.txt before the bad member, so a member that was already expanded
    // must also be gone after the refusal. In the link case, mode 0120777 marks a Unix symbolic
    // link: "l" points to "/", and writing "l/evil.txt" through it would leave the target folder.
    const struct {
        const char* label;
        const char* name;
        QByteArray bytes;
        ArchiveLimits limits;
        qint64 code;
    } cases[] = {
        {"six deep", "deep6.zip", nestedZip(6), ArchiveLimits(), ArchiveErrorTooDeep},
        {"gzip bomb", "bomb.txt.gz", gz, small, ArchiveErrorTooLarge},
        {"gzip bomb in a zip", "bomb.zip", zipBytes(at("scratch.zip"), {{"ok.txt", "ok"}, {"b.txt.gz", gz}}), small,
         ArchiveErrorTooLarge},
        {"corrupt gzip", "corrupt.txt.gz", corruptGz, ArchiveLimits(), ArchiveErrorCorrupt},
        {"corrupt gzip in a zip", "corrupt.zip", zipBytes(at("scratch.zip"), {{"ok.txt", "ok"}, {"c.gz", corruptGz}}),
         ArchiveLimits(), ArchiveErrorCorrupt},
        {"climbing entry", "climb.zip", zipBytes(at("scratch.zip"), {{"ok.txt", "ok"}, {"../../evil.txt", "x"}}), ArchiveLimits(),
         ArchiveErrorUnsafeEntry},
        {"link in a nested zip", "link.zip",
         zipBytes(at("scratch.zip"), {{"inner.zip", zipBytes(at("scratch2.zip"), {{"l", "/", 0120777}, {"l/evil.txt", "x"}})}}),
         ArchiveLimits(), ArchiveErrorUnsafeEntry},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.label;
        ASSERT_TRUE(writeFile(at("in/") + c.name, c.bytes));
        // A file that was there before must survive the refusal, which shows that the target
        // folder is not simply wiped to clean up.
        ASSERT_TRUE(writeFile(at("out/keep.txt"), "kept"));
        platform::Error failure;
        EXPECT_TRUE(
            EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/") + c.name, at("out"), c.limits, &failure).isEmpty())
            << c.label;
        EXPECT_EQ(failure.code(), c.code) << c.label << ": " << failure.debugString().toStdString();
        EXPECT_EQ(tree(at("out")), QStringList({"keep.txt"})) << c.label;
        // Seen from out/climb, "../../evil.txt" would land directly in the test's root folder,
        // outside "out", so the whole root is searched.
        EXPECT_EQ(tree(root.path()).filter("evil").size(), 0) << c.label;
        QFile::remove(at("in/") + c.name);
    }
}

TEST_F(EncodingHandlerTest, DamagedMembersAreLeftOutAndNamedWhenAsked) {
    const QByteArray corruptGz = gzipDeflate("Provider\tCountry\n").left(15);
    const QByteArray text(2000, 'r');  // compresses: its bytes do not appear as such
    const QByteArray zip = zipBytes(at("scratch.zip"), {{"a.txt", "first report"},
                                                        {"b.txt", "second report"},
                                                        {"c.txt.gz", corruptGz},
                                                        {"inner.zip", zipBytes(at("scratch2.zip"), {{"d.txt", text}})},
                                                        {"sub/e.txt", "in a folder"}});
    // Damages two members: b.txt at the top level, which must be reported, and sub/e.txt, which
    // must not.
    ASSERT_TRUE(writeFile(at("in/r.zip"), damageMember(damageMember(zip, "b.txt"), "sub/e.txt")));
    platform::Error error;
    // The old entry must be gone afterwards, which shows that the list is replaced and not added
    // to.
    QStringList corrupt{"stale"};
    QStringList files =
        EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/r.zip"), at("out"), ArchiveLimits(), &error, &corrupt);
    files.sort();
    EXPECT_EQ(files, QStringList({at("out/r/a.txt"), at("out/r/inner/d.txt")})) << error.debugString().toStdString();
    EXPECT_EQ(corrupt, QStringList({"b.txt", "c.txt.gz"}));  // the one in a folder is not imported anyway
    EXPECT_FALSE(QFile::exists(at("out/r/b.txt")));

    // Without the list, as before: nothing at all.
    EXPECT_TRUE(EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/r.zip"), at("out2"), &error).isEmpty());
    EXPECT_EQ(error.code(), ArchiveErrorCorrupt);
    // Refusals other than damage still refuse the whole archive.
    ArchiveLimits small;
    // The limit lies below the 2000 bytes of d.txt in the inner zip. Passing the list of corrupt
    // members does not soften this: the good a.txt is withheld as well.
    small.maxEntrySize = 1000;
    EXPECT_TRUE(
        EncodingHandler::recursivelyExpandArchiveWithFilePath(at("in/r.zip"), at("out3"), small, &error, &corrupt).isEmpty());
    EXPECT_EQ(error.code(), ArchiveErrorTooLarge);
    EXPECT_FALSE(QFile::exists(at("out3/r/a.txt")));
}

TEST_F(EncodingHandlerTest, UnzipFileInflatesBesideOrFails) {
    ASSERT_TRUE(writeFile(at("in/r.txt.gz"), gzipDeflate("text")));
    platform::Error error;
    // The result is the path of the new file, named after the archive without ".gz" and placed in
    // the given folder rather than next to the archive.
    EXPECT_EQ(EncodingHandler::unzipFile(at("in/r.txt.gz"), at("out"), &error), at("out/r.txt"));
    EXPECT_EQ(readFile(at("out/r.txt")), "text");
    ASSERT_TRUE(writeFile(at("in/bad.txt.gz"), "not gzip at all"));
    // Failure gives a null path, and no partly written file is left under the final name.
    EXPECT_TRUE(EncodingHandler::unzipFile(at("in/bad.txt.gz"), at("out"), &error).isNull());
    EXPECT_EQ(error.code(), ArchiveErrorCorrupt);
    EXPECT_FALSE(QFile::exists(at("out/bad.txt")));
    // A name that would climb out of the folder.
    ASSERT_TRUE(writeFile(at("in/...gz"), gzipDeflate("x")));
    EXPECT_TRUE(EncodingHandler::unzipFile(at("in/...gz"), at("out"), &error).isNull());
    EXPECT_EQ(error.code(), ArchiveErrorUnsafeEntry);
}

TEST_F(EncodingHandlerTest, DecodesReportTextInTheFixedOrderOfEncodings) {
    const QString header = QStringLiteral("Provider\tCountry\tSKU\tTitle\tUnits\n");
    const QString japanese = header + QStringLiteral("APPLE\tJP\tsku1\t写真アプリ プロ\t3\n");
    const QString french = header + QStringLiteral("APPLE\tFR\tsku2\tCafé Crème\t1\n");
    const QByteArray shiftJis("\x8e\xca\x90\x5e\x83\x41\x83\x76\x83\x8a");  // 写真アプリ
    // The UTF-16 bytes are copied from QString's own memory, two per code unit, behind the mark FF
    // FE, which means little-endian; the case therefore relies on a little-endian machine. The
    // empty input must give an empty text that is not null, because null stands for a failed read.
    const struct {
        const char* label;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Shift-JIS report", header.toLatin1() + "APPLE\tJP\tsku1\t" + shiftJis + "\x81\x40\x83\x76\x83\x8d\t3\n",
         header + QStringLiteral("APPLE\tJP\tsku1\t写真アプリ\u3000プロ\t3\n")},
        {"Shift-JIS name alone", shiftJis, QStringLiteral("写真アプリ")},
        {"Latin-1 report", header.toLatin1() + "APPLE\tFR\tsku2\tCaf\xe9 Cr\xe8me\t1\n", french},
        {"Latin-1 e acute", QByteArray("\xe9"), QStringLiteral("é")},
        {"UTF-8", japanese.toUtf8(), japanese},
        {"UTF-8 with BOM", "\xef\xbb\xbf" + french.toUtf8(), french},
        {"UTF-16 with BOM",
         QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(japanese.utf16()), japanese.size() * 2), japanese},
        {"ASCII", header.toLatin1(), header},
        {"empty", QByteArray(), QStringLiteral("")},
    };
    // Each text takes three routes that must agree: from bytes, from a file, and from a file with
    // bounded fields. The bound of 1000 is longer than any field here, so no cuts may be reported.
    for (const auto& c : cases) {
        platform::Error error;
        const QString fromData = EncodingHandler::stringWithData(c.bytes, &error);
        EXPECT_EQ(fromData, c.text) << c.label;
        EXPECT_FALSE(fromData.isNull()) << c.label;
        ASSERT_TRUE(writeFile(at("report.txt"), c.bytes));
        EXPECT_EQ(EncodingHandler::getDataFromFile(at("report.txt"), &error), c.text) << c.label;
        // Read for its lines, the same text; decoded again with the charset that read
        // it, the same text as UTF-8 (what a report's copy holds).
        const EncodingHandler::FieldBoundText bound = EncodingHandler::getFieldBoundDataFromFile(at("report.txt"), 1000);
        EXPECT_EQ(bound.text, c.text) << c.label;
        EXPECT_FALSE(bound.text.isNull()) << c.label;
        EXPECT_TRUE(bound.cuts.empty()) << c.label;
        EXPECT_EQ(decodedAgainAsUtf8(at("report.txt"), bound.charset), c.text.toUtf8()) << c.label;
    }
    // A text of megabytes holds no more room than it needs while its lines are read.
    QString large;
    // arg() replaces both "%1" marks with the same number. The é takes two bytes in UTF-8 and each
    // character takes two in UTF-16, so a buffer sized by the file's bytes would be larger than
    // the text and fail the capacity check.
    for (int i = 0; large.size() < 3'000'000; ++i) large += QStringLiteral("APPLE\tUS\tsku%1\tProduct %1 caf\u00e9\t3\n").arg(i);
    for (const QByteArray& bytes :
         {large.toUtf8(), QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(large.utf16()), large.size() * 2)}) {
        ASSERT_TRUE(writeFile(at("large.txt"), bytes));
        const EncodingHandler::FieldBoundText bound = EncodingHandler::getFieldBoundDataFromFile(at("large.txt"), 1000);
        // Compared inside ASSERT_TRUE so that a failure does not print megabytes of text.
        ASSERT_TRUE(bound.text == large);
        EXPECT_EQ(bound.text.capacity(), bound.text.size());
    }
    platform::Error error;
    EXPECT_TRUE(EncodingHandler::getDataFromFile(at("missing.txt"), &error).isNull());
    EXPECT_EQ(error.domain(), EncodingHandler::kErrorDomain);
    EXPECT_EQ(error.code(), EncodingHandler::ErrorUnreadableFile);
}

// A report read for its lines holds no field past the bound: the rest of a longer
// field is left out as it is decoded, and the cuts say where and how much. Fields
// of every length around the bound, across the pieces the file is read in, each
// line end, multi-byte characters and two encodings.
TEST_F(EncodingHandlerTest, AFieldPastTheBoundIsHeldByItsStartOnly) {
    QString text;
    const QString separators[] = {"\t", "\n", "\r\n", "\r", "\t\t"};
    const qsizetype lengths[] = {0, 1, 999, 1000, 1001, 5000, 300'000, 1'500'000};
    for (int i = 0; text.size() < 4'000'000; ++i) {
        // Multiplying by 7 modulo 8 visits every length, in the order 0, 1500000, 300000, 5000,
        // 1001, 1000, 999, 1. The loop passes four million characters after 18 fields, so each
        // length occurs at least twice.
        const qsizetype length = lengths[(i * 7) % std::size(lengths)];
        // Each field starts at another letter, so text taken from the wrong place would show. The
        // é at every 97th position takes two bytes in UTF-8, which a piece of the file may end
        // between.
        for (qsizetype k = 0; k < length; ++k) text.append(k % 97 == 5 ? QChar(u'é') : QChar(char16_t(u'a' + (i + k) % 26)));
        text.append(separators[i % std::size(separators)]);
    }
    // What the reading should keep: each field to its first 1000 characters.
    constexpr qsizetype kBound = 1000;
    QString kept;
    std::vector<std::pair<qsizetype, qsizetype>> expectedCuts;
    qsizetype field = 0;
    for (const QChar c : std::as_const(text)) {
        // A cut is noted before the separator is added, so its position is where the missing text
        // would have continued. The first field is empty and leaves one tab; the second keeps 1000
        // of 1500000 characters, giving the cut (1001, 1499000). A field of exactly 1000 gives
        // none. The text ends with a separator, so no field is left open after the loop.
        if (c == u'\t' || c == u'\n' || c == u'\r') {
            if (field > kBound) expectedCuts.emplace_back(kept.size(), field - kBound);
            field = 0;
            // The count goes on past the bound, since the excess is needed for the cut.
            kept.append(c);
        } else if (++field <= kBound) {
            kept.append(c);
        }
    }
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", text.toUtf8()},
        {"UTF-16 with BOM", QByteArray("\xff\xfe") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(writeFile(at("long.txt"), c.bytes));
        platform::Error error;
        const EncodingHandler::FieldBoundText bound = EncodingHandler::getFieldBoundDataFromFile(at("long.txt"), kBound, &error);
        // Of 5116027 characters only 13025 should be held. The message gives the two sizes instead
        // of printing the texts.
        EXPECT_TRUE(bound.text == kept) << bound.text.size() << " characters held, " << kept.size() << " expected";
        std::vector<std::pair<qsizetype, qsizetype>> cuts;
        for (const auto& cut : bound.cuts) cuts.emplace_back(cut.at, cut.dropped);
        EXPECT_EQ(cuts, expectedCuts);
        // The text was never made at the whole text's size.
        EXPECT_LT(bound.text.capacity(), text.size() / 2);
        // The bound applies only to reading for lines: decoding the file again gives every field
        // in full.
        EXPECT_TRUE(decodedAgainAsUtf8(at("long.txt"), bound.charset) == text.toUtf8());
    }
}

TEST_F(EncodingHandlerTest, LatinTextIsNotTakenForShiftJisNorShiftJisForLatin) {
    // Each of the Latin texts is valid Shift-JIS as well.
    const QByteArray header("Provider\tCountry\tSKU\tTitle\tUnits\n");
    // Some literals are split before a letter or digit that would otherwise extend the hex escape.
    // Bytes 0x92 to 0x94 are curly quotes in windows-1252 but control codes in ISO 8859-1, so the
    // Latin reading has to be windows-1252. In "iPhone\x97p" the second byte of the Japanese
    // character is a plain ASCII "p", so ASCII letters alone do not prove Latin text.
    const struct {
        const char* label;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"Latin-1 Pokémon", "Pok\xe9mon", QStringLiteral("Pokémon")},
        {"Latin-1 Crème brûlée",
         "Cr\xe8me br\xfbl\xe9"
         "e",
         QStringLiteral("Crème brûlée")},
        {"Latin-1 report",
         header + "APPLE\tFR\tsku\tPok\xe9mon Cr\xe8me br\xfbl\xe9"
                  "e\t1\n",
         QString::fromLatin1(header) + QStringLiteral("APPLE\tFR\tsku\tPokémon Crème brûlée\t1\n")},
        {"Latin-1 capitals and signs",
         "\xa9 \xc9"
         "cole \xc0 Paris, Stra\xdf"
         "e",
         QStringLiteral("© École À Paris, Straße")},
        {"windows-1252 quote", "Don\x92t", QStringLiteral("Don’t")},
        {"windows-1252 quotes and accents",
         "\x93"
         "Caf\xe9\x94 is the chef\x92s",
         QStringLiteral("“Café” is the chef’s")},
        {"Shift-JIS katakana", "\x83\x7c\x83\x50\x83\x82\x83\x93", QStringLiteral("ポケモン")},
        {"Shift-JIS kanji between digits",
         "\x91\xe6"
         "1\x89\xf1",
         QStringLiteral("第1回")},
        {"Shift-JIS after a Latin word", header + "APPLE\tJP\tsku\tiPhone\x97p\t1\n",
         QString::fromLatin1(header) + QStringLiteral("APPLE\tJP\tsku\tiPhone用\t1\n")},
        {"Shift-JIS half-width katakana", "\xb1\xcc\xdf\xd8", QStringLiteral("ｱﾌﾟﾘ")},
        {"Shift-JIS with a rare kanji", "\x8e\xca\x90\x5e\x83\x41\x83\x76\x83\x8a\xe0\x40",
         QStringLiteral("写真アプリ") + QString::fromUtf8("\xe6\xbc\xbe")},
    };
    for (const auto& c : cases) {
        platform::Error error;
        EXPECT_EQ(EncodingHandler::stringWithData(c.bytes, &error), c.text) << c.label;
        ASSERT_TRUE(writeFile(at("report.txt"), c.bytes));
        EXPECT_EQ(EncodingHandler::getDataFromFile(at("report.txt"), &error), c.text) << c.label;
        // Read for its lines, the same text; decoded again with the charset that read
        // it, the same text as UTF-8 (what a report's copy holds).
        const EncodingHandler::FieldBoundText bound = EncodingHandler::getFieldBoundDataFromFile(at("report.txt"), 1000);
        EXPECT_EQ(bound.text, c.text) << c.label;
        EXPECT_FALSE(bound.text.isNull()) << c.label;
        EXPECT_TRUE(bound.cuts.empty()) << c.label;
        EXPECT_EQ(decodedAgainAsUtf8(at("report.txt"), bound.charset), c.text.toUtf8()) << c.label;
    }
}

TEST_F(EncodingHandlerTest, PlainUtf8IsReadWithoutCharsetDetection) {
    const QString header = QStringLiteral("Provider\tCountry\tSKU\tTitle\tUnits\n");
    const QString mixed = header + QStringLiteral("APPLE\tJP\tsku1\t写真アプリ Café ✓\t3\n");
    // The last field says whether charset detection has to run. Only one byte-order mark is taken
    // off, so a second remains as U+FEFF. The UTF-16 bytes need the explicit length, 17 characters
    // times 2, because the literal contains zeros. ISO-2022-JP consists of ASCII bytes only and
    // would pass as UTF-8 if the escape byte were ignored.
    const struct {
        const char* label;
        QByteArray bytes;
        QString text;
        bool detected;
    } cases[] = {
        {"ASCII", header.toLatin1(), header, false},
        {"UTF-8", mixed.toUtf8(), mixed, false},
        {"UTF-8 with BOM", "\xef\xbb\xbf" + mixed.toUtf8(), mixed, false},
        {"UTF-8 with two BOMs: one is text",
         "\xef\xbb\xbf\xef\xbb\xbf"
         "a",
         QStringLiteral("\ufeff"
                        "a"),
         false},
        // Zero and escape bytes mark other encodings: detection decides.
        {"UTF-16LE without BOM", QByteArray("P\0r\0o\0v\0i\0d\0e\0r\0\t\0C\0o\0u\0n\0t\0r\0y\0\n\0", 34),
         QStringLiteral("Provider\tCountry\n"), true},
        {"ISO-2022-JP", "Title: \x1b$B<L??\x1b(B app\n", QStringLiteral("Title: 写真 app\n"), true},
        {"Latin-1", "Caf\xe9 Cr\xe8me", QStringLiteral("Café Crème"), true},
    };
    for (const auto& c : cases) {
        // The counter keeps growing across tests, so only its change during this one call is
        // meaningful.
        const qint64 before = EncodingHandler::charsetDetections();
        platform::Error error;
        EXPECT_EQ(EncodingHandler::stringWithData(c.bytes, &error), c.text) << c.label;
        EXPECT_EQ(EncodingHandler::charsetDetections() > before, c.detected) << c.label;
        ASSERT_TRUE(writeFile(at("report.txt"), c.bytes));
        EXPECT_EQ(EncodingHandler::getDataFromFile(at("report.txt"), &error), c.text) << c.label;
        // Read for its lines, the same text; decoded again with the charset that read
        // it, the same text as UTF-8 (what a report's copy holds).
        const EncodingHandler::FieldBoundText bound = EncodingHandler::getFieldBoundDataFromFile(at("report.txt"), 1000);
        EXPECT_EQ(bound.text, c.text) << c.label;
        EXPECT_FALSE(bound.text.isNull()) << c.label;
        EXPECT_TRUE(bound.cuts.empty()) << c.label;
        EXPECT_EQ(decodedAgainAsUtf8(at("report.txt"), bound.charset), c.text.toUtf8()) << c.label;
    }
}

TEST_F(EncodingHandlerTest, AFileOverTheSizeLimitIsRefusedUnread) {
    // A sparse file of 1 GiB and one byte: refused at once, never read.
    {
        // The inner block closes the file before it is read below.
        QFile big(at("junk.txt"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(EncodingHandler::kDefaultMaximumFileSize + 1));
    }
    platform::Error error;
    EXPECT_TRUE(EncodingHandler::getDataFromFile(at("junk.txt"), &error).isNull());
    EXPECT_EQ(error.domain(), EncodingHandler::kErrorDomain);
    EXPECT_EQ(error.code(), EncodingHandler::ErrorFileTooLarge);
    QFile::remove(at("junk.txt"));

    // Under a small limit: the limit itself is allowed, one byte more is not.
    const qint64 limit = EncodingHandler::maximumFileSize();
    // The limit applies to the whole process, so the old value is put back at the end; otherwise
    // later tests could not read files over 8 bytes.
    EncodingHandler::setMaximumFileSize(8);
    ASSERT_TRUE(writeFile(at("eight.txt"), "12345678"));
    ASSERT_TRUE(writeFile(at("nine.txt"), "123456789"));
    EXPECT_EQ(EncodingHandler::getDataFromFile(at("eight.txt"), &error), QStringLiteral("12345678"));
    EXPECT_TRUE(EncodingHandler::getDataFromFile(at("nine.txt"), &error).isNull());
    EXPECT_EQ(error.code(), EncodingHandler::ErrorFileTooLarge);
    EncodingHandler::setMaximumFileSize(limit);
}

TEST_F(EncodingHandlerTest, ResponseBodiesAreInflatedOnlyForGzipTypes) {
    const QByteArray text("Provider\tCountry\n");
    const QByteArray gz = gzipDeflate(text);
    platform::Error error;
    // The declared type decides, not the content: gzip bytes sent as text/plain come back
    // untouched, while plain text declared as gzip is an error instead of being passed through.
    EXPECT_EQ(EncodingHandler::unzipData(gz, "text/plain", &error), gz);
    EXPECT_EQ(EncodingHandler::unzipData(gz, "application/a-gzip", &error), text);
    EXPECT_EQ(EncodingHandler::stringWithData(gz, "application/x-gzip", &error), QString::fromLatin1(text));
    EXPECT_TRUE(EncodingHandler::stringWithData(text, "application/x-gzip", &error).isNull());
    EXPECT_EQ(error.code(), ArchiveErrorCorrupt);
}

TEST_F(EncodingHandlerTest, CompressesAFoldersContentsAtTheTopLevel) {
    ASSERT_TRUE(writeFile(at("export/Account/2013/r.txt"), "r"));
    ASSERT_TRUE(writeFile(at("export/Account/s.txt"), "s"));
    platform::Error error;
    // A missing source folder and an empty target path are both refused, and the failed call
    // creates no archive.
    EXPECT_FALSE(EncodingHandler::compressFilesInDirectory(at("missing"), at("a.zip"), true, &error));
    EXPECT_FALSE(EncodingHandler::compressFilesInDirectory(at("export/Account"), QString(), true, &error));
    EXPECT_FALSE(QFile::exists(at("a.zip")));
    ASSERT_TRUE(EncodingHandler::compressFilesInDirectory(at("export/Account"), at("Account.zip"), true, &error));
    QStringList names;
    for (const Listed& e : listZip(at("Account.zip"))) names << QString::fromUtf8(e.name);
    names.sort();
    // Entry names are relative to the compressed folder, so none begins with "Account/", while the
    // subfolder 2013 is kept.
    EXPECT_EQ(names, QStringList({"2013/r.txt", "s.txt"}));
}

TEST_F(EncodingHandlerTest, TheTemporaryFolderIsPrivate) {
    const QString folder = EncodingHandler::temporaryDirectory();
    ASSERT_TRUE(QFileInfo(folder).isDir());
    // The mask covers reading by the group and by others, and writing by others; none of these
    // bits may be set.
    EXPECT_EQ(QFile::permissions(folder) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    ASSERT_TRUE(writeZip(at("t.zip"), {{"a.txt", "a"}}));
    platform::Error error;
    // Without a target folder, the archive expands into the temporary folder, again under its base
    // name "t".
    EXPECT_EQ(EncodingHandler::recursivelyExpandArchiveWithFilePath(at("t.zip"), &error), QStringList({folder + "/t/a.txt"}));
}

}  // namespace
