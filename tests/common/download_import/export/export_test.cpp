// The exports without a window: the tab-separated files read back with a strict
// reader give exactly the stored rankings and reviews; the report copies and
// archives hold exactly the stored files, vendor-named, once per day; a disk that
// refuses the writes is reported and nothing is claimed; the backup records what
// it could not copy for the retry.

#include "common/download_import/export/export_text.h"
#include "common/download_import/export/original_report_exporter.h"
#include "common/download_import/export/text_exporters.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "common/framework/utilities/files/file_utils.h"
#include "common/framework/utilities/files/zip_archive.h"
#include "common/model/tvk_app_ranking_hour.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_product.h"
#include "common/model/tvk_review.h"
#include "common/model/tvk_tarvek_account.h"
#include "platform/foundation/file_writer.h"
#include "platform/foundation/user_defaults.h"
#include "support/import_test_support.h"

#include <algorithm>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace export_test {

using import_test::on;
using platform::Date;

// The two identifiers name the accounts' folders in the report store, so reports of two accounts
// that are both called "Shop" still land in different places.
const QString kUUID = QStringLiteral("6F1C2B7A-93D4-4E55-8A0B-1C2D3E4F5A6B");
const QString kOtherUUID = QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

// The time is taken as UTC, not as local time, so that the texts expected from dateText hold in
// whichever zone the tests run: hour 7 of 2013-01-15 is printed as "07:00:00 +0000".
Date utc(int y, int m, int d, int h = 0) {
    return Date::fromUnixSeconds(double(QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC).toSecsSinceEpoch()));
}

// A strict reader of tab-separated text: "\n" ends a line, "\t" a field; a
// carriage return, a line or paragraph separator anywhere, a trailing newline or
// a line of another width is an error.
std::optional<QList<QStringList>> readTsv(const QByteArray& bytes, int width, QString* problem) {
    const QString text = QString::fromUtf8(bytes);
    // Decoding replaces an invalid byte sequence by a substitute character, so encoding the text
    // again gives other bytes than were read; the comparison finds this. Here and below the comma
    // operator first stores the problem and then returns nullopt, so the pointer must not be null.
    if (text.toUtf8() != bytes) return *problem = "not UTF-8", std::nullopt;
    if (text.endsWith(u'\n')) return *problem = "trailing newline", std::nullopt;
    for (const QChar c : text)
        if (c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) return *problem = "stray line break", std::nullopt;
    QList<QStringList> rows;
    // The split keeps empty parts: an empty field counts towards the width, and a blank line
    // becomes a row of one field, which the width check then refuses.
    for (const QString& line : text.split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() != width) return *problem = QString("line of %1 fields: %2").arg(fields.size()).arg(line), std::nullopt;
        rows << fields;
    }
    return rows;
}

// A file that cannot be opened gives an empty array, the same as a file without content.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file under the folder, relative to it, with its bytes.
QMap<QString, QByteArray> tree(const QString& folder) {
    QMap<QString, QByteArray> files;
    // Hidden files are listed too, so a staging file left behind appears as an extra entry in a
    // comparison. Folders without files do not show. The map is ordered by relative path, which
    // makes the result independent of the order in which the disk lists its entries.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readBytes(path));
    }
    return files;
}

// Gives each test a report store in its own "data" folder, an empty "out" folder as the usual
// target and one account named "Shop". The helpers put objects into the root context and reports
// into the store; a test then exports or backs up and compares what is on disk.
class ExportTest : public import_test::ModelStore {
protected:
    // The base class supplies the context and the temporary folder, so its part runs before the
    // store and the account are made from them.
    void SetUp() override {
        ModelStore::SetUp();
        base = dir.filePath("data");
        out = dir.filePath("out");
        QDir().mkpath(base);
        QDir().mkpath(out);
        store = std::make_unique<ReportStore>(base);
        account = makeAccount("Shop", kUUID);
    }
    // The standard defaults are shared by the whole process. Without the removal, a backup folder
    // set by one test would still be in force in the next.
    void TearDown() override {
        auto& defaults = platform::UserDefaults::standard();
        defaults.remove(ReportStore::kBackupReportsOnImportKey);
        defaults.remove(ReportStore::kBackupReportsOnImportPathKey);
        ModelStore::TearDown();
    }
    // Accounts hang on one shared active owner, which is inserted when the context has none yet; a
    // second call, as for a twin account, finds and reuses it.
    std::shared_ptr<TVKConnectAccount> makeAccount(const QString& name, const QString& uuid) {
        return on(root, [&] {
            auto owner = TVKTarvekAccount::sharedAccountForContext(root);
            if (!owner) {
                owner = tvk_insertIntoContext<TVKTarvekAccount>(root);
                owner->setActive(true);
            }
            auto a = tvk_insertIntoContext<TVKConnectAccount>(root);
            a->setName(name);
            a->setUuid(uuid);
            a->setTarvekAccount(owner);
            return a;
        });
    }
    // Products get the same type identifier, which lets a test take the type name from one product
    // and expect it in the rows of another.
    std::shared_ptr<TVKProduct> makeProduct(const QString& name, const QString& appleId,
                                            const std::shared_ptr<TVKConnectAccount>& owner) {
        return on(root, [&] {
            auto p = tvk_insertIntoContext<TVKProduct>(root);
            p->setName(name);
            p->setAppleIdentifier(appleId);
            p->setProductTypeIdentifier(1);
            p->setConnectAccount(owner);
            return p;
        });
    }
    // Without an account the report goes to the fixture's own "Shop". The assertion leaves just
    // this helper when it fails: the test is marked as failed but goes on with its next line.
    void addReport(const QString& name, const QString& text, const std::shared_ptr<TVKConnectAccount>& a = nullptr) {
        ASSERT_TRUE(on(root, [&] { return store->addReport(text, name, a ? a : account, false); }));
    }
    // Mirrors the layout of the store on disk, Reports, then the account's identifier, then the
    // file name, so that a test can read the stored bytes without asking the store for them.
    QString storedPath(const QString& name, const QString& uuid = kUUID) const { return base + "/Reports/" + uuid + "/" + name; }
    // The account folders are gathered inside the context first, and the export then works from
    // that list outside of it. A null folder, the default, means the fixture's "out".
    bool exportReports(OriginalReportExporter::Packing packing, OriginalReportExporter::Outcome* outcome, platform::Error* error,
                       const QString& folder = QString()) {
        OriginalReportExporter exporter(*store);
        const auto accounts = on(root, [&] { return exporter.accountFoldersWithContext(root); });
        return exporter.doExportToPath(accounts, folder.isNull() ? out : folder, true, packing, outcome, error);
    }

    QString base, out;
    std::unique_ptr<ReportStore> store;
    std::shared_ptr<TVKConnectAccount> account;
};

// The replacement is made character by character, so "\r\n" becomes two blanks and not one, and a
// separator at the end leaves a blank there. The number of characters stays the same, while
// nothing is left that a reader could take for the end of a field or line.
TEST(ExportText, EveryLineBreakAndTabInAFieldBecomesABlank) {
    const struct {
        QString value, expected;
    } cases[] = {
        {"plain", "plain"},
        {"a\tb", "a b"},
        {"a\nb", "a b"},
        {"a\r\nb", "a  b"},
        {QString("a") + QChar(0x2028) + "b" + QChar(0x2029), "a b "},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportText::formatForOutput(c.value), c.expected) << c.value.toStdString();
    // The tab inside the first value turns into a blank before the values are joined, and the
    // empty value still takes its place between two tabs; three values therefore always read back
    // as three fields.
    EXPECT_EQ(ExportText::lineFromValues({"x\ty", "", "z"}), "x y\t\tz");
    EXPECT_EQ(ExportText::reportFromLines({"title"}), "title");
    EXPECT_EQ(ExportText::dateText(utc(2013, 1, 15, 7)), "2013-01-15 07:00:00 +0000");
    EXPECT_EQ(ExportText::dateText(Date()), "");
}

TEST_F(ExportTest, RankingsReadBackAsStored) {
    struct Stored {
        QString app, sale;
        Date date;
        qint64 rank;
        std::optional<qint64> country;
    };
    // The entries stand in ascending order of date because row i + 1 of the export is compared
    // with entry i. Their dates must also differ, since the date is what finds the stored ranking
    // again further down.
    const QList<Stored> stored{
        {"iPhone", "Paid", utc(2013, 1, 14, 23), 3, 143441},
        {"", "", utc(2013, 1, 15, 0), 12, std::nullopt},  // empty fields between tabs
        {"iPad", "Free", utc(2013, 1, 16, 5), 1, 143443},
    };
    // The tab and the newline in the name would break the row into too many fields and lines if
    // they were written as they are; the rows are expected to say "Star gazer Pro".
    auto product = makeProduct("Star\tgazer\nPro", "100", account);
    on(root, [&] {
        for (const Stored& s : stored) {
            auto r = tvk_insertIntoContext<TVKAppRankingHour>(root);
            r->setProduct(product);
            r->setAppType(s.app);
            r->setSaleType(s.sale);
            r->setGenreId("6014");
            r->setDate(s.date);
            r->setRank(s.rank);
            r->setCountryIdentifier(s.country);
        }
    });
    // Takes the whole way of an export: contents from the context, text to the file, bytes back
    // through the strict reader with the seven columns of the title. Failures on the way are noted
    // and give an empty list, which the size checks of the callers then catch. Each call writes
    // the same path again.
    const auto read = [&](const ExportFilter& filter) {
        const auto lines = on(root, [&] { return RankingExport::reportContentsWithContext(root, filter); });
        EXPECT_TRUE(lines);
        const QString path = out + "/Rankings.txt";
        EXPECT_TRUE(ExportText::writeTextFile(path, ExportText::reportFromLines(lines.value_or(QStringList())), nullptr));
        QString problem;
        auto rows = readTsv(readBytes(path), 7, &problem);
        EXPECT_TRUE(rows) << problem.toStdString();
        return rows.value_or(QList<QStringList>());
    };
    const auto all = read({});
    ASSERT_EQ(all.size(), stored.size() + 1);
    EXPECT_EQ(all[0], RankingExport::titleValues());
    on(root, [&] {
        // The names of the category and the store are asked of the stored ranking instead of being
        // spelled out, so the test checks that the export agrees with the model and not how those
        // names read.
        auto rankings = tvk_findInContext<TVKAppRankingHour>(root, QString(), {});
        for (int i = 0; i < stored.size(); ++i) {
            const auto& r =
                *std::find_if(rankings->begin(), rankings->end(), [&](const auto& x) { return x->date() == stored[i].date; });
            EXPECT_EQ(all[i + 1],
                      (QStringList{"Star gazer Pro", stored[i].app, r->categoryName(), stored[i].sale, r->storeFrontName(),
                                   ExportText::dateText(stored[i].date), QString::number(stored[i].rank)}));
        }
    });
    // Whole days of the user's calendar, ends included.
    const Date start = kxf_startOfDay(utc(2013, 1, 15, 12)), end = kxf_endOfDay(utc(2013, 1, 15, 12));
    // The count is worked out, not fixed, because the day depends on the local zone. In UTC only
    // the ranking at 00:00 of the 15th is inside, which gives two rows with the title; two hours
    // east of it the day begins at 22:00 UTC of the 14th, so the one at 23:00 counts as well. The
    // filter gets noon for both ends and has to widen them to the same day.
    qsizetype inside = 0;
    for (const Stored& s : stored) inside += s.date >= start && s.date <= end;
    EXPECT_EQ(read({utc(2013, 1, 15, 12), utc(2013, 1, 15, 12), std::nullopt}).size(), inside + 1);
}

TEST_F(ExportTest, ReviewsReadBackAsStoredForTheAccountAndTickedProducts) {
    // The twin has the same name but another identifier, so its review stays out only if the
    // export selects by the account object and not by its name.
    auto twin = makeAccount("Shop", kOtherUUID);
    auto app = makeProduct("Stargazer", "200", account);
    auto tool = makeProduct("Toolbox", "100", account);
    auto foreign = makeProduct("Elsewhere", "300", twin);
    // The counter gives each review its own edge case: 0 has a line break in the title, 1 has a
    // tab in the text, no version and a date only as text, and 2 belongs to the twin account and
    // must not appear.
    on(root, [&] {
        int n = 0;
        for (const auto& p : {app, tool, foreign}) {
            auto r = tvk_insertIntoContext<TVKReview>(root);
            r->setProduct(p);
            r->setTitle(n == 0 ? "Great\r\napp" : "Fine");
            r->setText(n == 1 ? "tab\there" : "Text");
            r->setReviewer("Ann");
            r->setStarRating(5 - n);
            r->setVersion(n == 1 ? QString() : "1.2");
            r->setCountryIdentifier(143441);
            // A review with only a date text is exported with that text unchanged. It has no date
            // that could be compared, and the last check of this test expects a date range to
            // leave it out.
            if (n == 1) r->setDateString("Jan 3, 2013");
            else r->setDate(utc(2013, 1, 2 + n));
            ++n;
        }
    });
    const auto rowsFor = [&](const ExportFilter& filter) {
        const auto lines = on(root, [&] { return ReviewExport::reportContentsWithContext(root, account->objectId(), filter); });
        QString problem;
        auto rows = readTsv(ExportText::reportFromLines(lines.value_or(QStringList())).toUtf8(), 10, &problem);
        EXPECT_TRUE(rows) << problem.toStdString();
        return rows.value_or(QList<QStringList>());
    };
    const auto all = rowsFor({});
    const QString type = on(root, [&] { return app->typeName(); });
    const QString country = on(root, [&] {
        return tvk_findFirstInContext<TVKReview>(root, "product == %@", {QVariant::fromValue(app->objectId())})->storeCountry();
    });
    // Since two accounts share the name, one of them gets a number added; the expected name is
    // looked up because which one it is depends on their order.
    const QString shop =
        on(root, [&] { return TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(root).value(account->objectId()); });
    ASSERT_EQ(all.size(), 3);  // the other account's review is not exported
    EXPECT_EQ(all[0], ReviewExport::titleValues());
    // Sorted by the product's identifier: "100" before "200".
    EXPECT_EQ(all[1], (QStringList{shop, "Toolbox", type, "Jan 3, 2013", "", country, "Fine", "4", "Ann", "tab here"}));
    EXPECT_EQ(all[2], (QStringList{shop, "Stargazer", type, ExportText::dateText(utc(2013, 1, 2)), "1.2", country, "Great  app",
                                   "5", "Ann", "Text"}));
    // Null dates set no limit, so the list of products alone does the selecting: the title and the
    // one review of the ticked product remain.
    const auto ticked = rowsFor({Date(), Date(), QList<platform::store::ObjectId>{app->objectId()}});
    ASSERT_EQ(ticked.size(), 2);
    EXPECT_EQ(ticked[1][1], "Stargazer");
    // Dates exactly as chosen: a review dated at 00:00 of the 2nd is outside 01:00 onwards.
    EXPECT_EQ(rowsFor({utc(2013, 1, 2, 1), utc(2013, 1, 9), std::nullopt}).size(), 1);
}

// Nothing to export is a valid result and not a failure: both calls return a list holding just the
// title. The text has no newline at its end, which the strict reader of the other tests would
// refuse.
TEST_F(ExportTest, AnEmptyStoreGivesTheTitleLineAlone) {
    const auto rankings = on(root, [&] { return RankingExport::reportContentsWithContext(root, {}); });
    const auto reviews = on(root, [&] { return ReviewExport::reportContentsWithContext(root, account->objectId(), {}); });
    EXPECT_EQ(ExportText::reportFromLines(*rankings), "Product\tType\tCategory\tSale Type\tStore\tDate\tRank");
    EXPECT_EQ(ExportText::reportFromLines(*reviews),
              "Account\tProduct\tType\tDate\tVersion\tCountry\tTitle\tRating\tReviewer\tText");
}

// Eight reports go in and five files come out. The second copy of the 15th maps to the same vendor
// name as the first, and the one added first is kept; the monthly report that only says there were
// no free transactions and "odd.txt" are left out.
TEST_F(ExportTest, ReportCopiesAreVendorNamedOncePerDayWithoutFreeStubs) {
    auto twin = makeAccount("Shop", kOtherUUID);
    addReport("dailyReportWithDate-01-15-2013.txt", "first copy of the 15th");
    addReport("dailyReportWithDate-20130115.txt", "second copy of the 15th");
    // This is also a daily report of the 15th, but it already carries a vendor name. It keeps that
    // name, differs from the one made for the other copies of the day and so is exported beside
    // them.
    addReport("S_D_85000000_20130115.txt", "vendor name of four parts");
    addReport("weeklyReportWithEndDate-01-20-2013.txt", "week");
    addReport("monthlyFreeReportWithDateRange-01-01-2013#01-31-2013.txt", "There are no free transactions to report");
    addReport("monthlyFreeReportWithDateRange-02-01-2013#02-28-2013.txt", "free units");
    addReport("odd.txt", "nothing: no free transactions here");
    addReport("dailyReportWithDate-01-16-2013.txt", "the twin's day", twin);
    OriginalReportExporter::Outcome outcome;
    platform::Error error;
    ASSERT_TRUE(exportReports(OriginalReportExporter::Packing::Folders, &outcome, &error)) << error.debugString().toStdString();
    const QString a =
        on(root, [&] { return TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(root).value(account->objectId()); });
    const QString b = a == "Shop" ? "Shop-2" : "Shop";  // which of the two takes the number follows their order
    // Both spellings of a day, 01-15-2013 and 20130115, end as 20130115, and a week is named by
    // its last day. A monthly range keeps its two dates as written, with "_" in place of "#".
    const QMap<QString, QByteArray> expected{
        {a + "/S_D_00000000_000000_20130115_000000000000000.txt", "first copy of the 15th"},
        {a + "/S_D_85000000_20130115.txt", "vendor name of four parts"},
        {a + "/S_W_00000000_000000_20130120_00000000000000000.txt", "week"},
        {a + "/S_M_00000000_02-01-2013_02-28-2013.txt", "free units"},
        {b + "/S_D_00000000_000000_20130116_000000000000000.txt", "the twin's day"},
    };
    // Comparing the whole tree finds missing, surplus and misnamed files alike, and shows which
    // copy's text was taken.
    EXPECT_EQ(tree(out), expected);
    EXPECT_EQ(outcome.files, expected.size());
}

// Two dots and a slash become one "_" each, so "../Up" turns into "___Up" and cannot lead out of
// the target folder. "a/b" turns into "a_b", the name of the other account, so the two need a
// number to stay apart.
TEST_F(ExportTest, AccountNamesBecomeOneSafeFolderEach) {
    const struct {
        const char* first;
        const char* second;
        const char* folders;
    } cases[] = {
        {"../Up", "Down", "___Up,Down"},
        {"a/b", "a_b", "a_b,a_b-2"},
        {"", "", "_,-2"},
    };
    for (const auto& c : cases) {
        // The unique name is cleared together with the new name, so that one kept from the case
        // before does not take the place of a name derived from this one.
        on(root, [&] {
            account->setName(c.first);
            account->setUniqueAccountName(QString());
        });
        auto other = makeAccount(c.second, kOtherUUID);
        OriginalReportExporter exporter(*store);
        const auto folders = on(root, [&] { return exporter.accountFoldersWithContext(root); });
        QStringList names;
        for (const auto& f : folders) names << f.targetName;
        names.sort();  // which account takes the number follows their order
        QStringList expected = QString(c.folders).split(',');
        expected.sort();
        EXPECT_EQ(names, expected) << c.first;
        // The second account goes before the next case, which expects exactly two folders.
        on(root, [&] { root->deleteObject(other); });
    }
}

TEST_F(ExportTest, ArchiveEntriesAreTheStoredFilesByteForByte) {
    auto twin = makeAccount("Shop", kOtherUUID);
    // Accents, a tab and "\r\n" would show a change of encoding or line ends on the way into the
    // archive. The expected bytes are read from the stored file and not built from this text, so
    // the way the store writes it does not matter here.
    addReport("S_D_85000000_20130115.txt", QString("d\u00e9j\u00e0\tvu\r\nline"));
    addReport("weeklyReportWithEndDate-01-20-2013.txt", "week");
    addReport("S_D_85000000_20130116.txt", "twin", twin);
    OriginalReportExporter::Outcome outcome;
    platform::Error error;
    ASSERT_TRUE(exportReports(OriginalReportExporter::Packing::Archives, &outcome, &error)) << error.debugString().toStdString();
    // Hidden files are included, so the list also proves that no unfinished archive stays beside
    // the two. "Shop-2.zip" sorts first because "-" comes before ".".
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList{"Shop-2.zip", "Shop.zip"}));
    // Which account of the two takes the number follows the accounts' order.
    const QString first =
        on(root, [&] { return TVKConnectAccount::uniqueNamesForAccountsByIdWithContext(root).value(account->objectId()); });
    const QString second = first == "Shop" ? "Shop-2" : "Shop";
    const struct {
        QString zip;
        QString uuid;
        QMap<QString, QString> entries;  // entry -> stored name
    } archives[] = {
        {first + ".zip",
         kUUID,
         {{"S_D_85000000_20130115.txt", "S_D_85000000_20130115.txt"},
          {"S_W_00000000_000000_20130120_00000000000000000.txt", "weeklyReportWithEndDate-01-20-2013.txt"}}},
        {second + ".zip", kOtherUUID, {{"S_D_85000000_20130116.txt", "S_D_85000000_20130116.txt"}}},
    };
    for (const auto& a : archives) {
        const QString unpacked = dir.filePath("unpacked-" + a.zip);
        ASSERT_TRUE(unzip_archive_to_directory(out + "/" + a.zip, unpacked));
        QMap<QString, QByteArray> expected;
        for (auto it = a.entries.cbegin(); it != a.entries.cend(); ++it)
            expected.insert(it.key(), readBytes(storedPath(it.value(), a.uuid)));
        EXPECT_EQ(tree(unpacked), expected) << a.zip.toStdString();
    }
    EXPECT_EQ(outcome.files, 3);
}

// Account names past the file system's longest name: each archive takes a
// shortened name that keeps ".zip", the two never meet, and both hold the reports.
TEST_F(ExportTest, ArchivesOfAccountsWithVeryLongNamesAreShortenedApart) {
    // The names differ only in their last three letters, far beyond what a file name can hold.
    // Cutting off the end alone would therefore give both accounts the same name.
    const QString common = QString(300, u'\u00e9');  // 600 bytes in UTF-8
    on(root, [&] { account->setName(common + "one"); });
    auto other = makeAccount(common + "two", kOtherUUID);
    addReport("S_D_85000000_20130115.txt", "first");
    addReport("S_D_85000000_20130116.txt", "second", other);
    for (const auto packing : {OriginalReportExporter::Packing::Archives, OriginalReportExporter::Packing::Folders}) {
        const QString folder = dir.filePath(packing == OriginalReportExporter::Packing::Archives ? "zips" : "folders");
        ASSERT_TRUE(QDir().mkpath(folder));
        OriginalReportExporter::Outcome outcome;
        platform::Error error;
        ASSERT_TRUE(exportReports(packing, &outcome, &error, folder)) << error.debugString().toStdString();
        const QStringList made = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ASSERT_EQ(made.size(), 2) << made.join(", ").toStdString();
        EXPECT_NE(made[0], made[1]);
        QByteArrayList contents;
        for (const QString& name : made) {
            // The limit is counted in bytes, not characters: 200 of these letters would already
            // take 400 bytes.
            EXPECT_LE(name.toUtf8().size(), 255);
            if (packing == OriginalReportExporter::Packing::Archives) {
                EXPECT_TRUE(name.endsWith(".zip")) << name.toStdString();
                // Each archive holds one report, so the number of contents gathered so far, 0 and
                // then 1, gives each its own folder to unpack into.
                const QString unpacked = dir.filePath("unpacked-" + QString::number(contents.size()));
                ASSERT_TRUE(unzip_archive_to_directory(folder + "/" + name, unpacked));
                contents += tree(unpacked).values();
            } else {
                contents += tree(folder + "/" + name).values();
            }
        }
        // The shortened names do not tell which account is which, so the contents are compared in
        // sorted order.
        std::sort(contents.begin(), contents.end());
        EXPECT_EQ(contents, (QByteArrayList{"first", "second"}));
        EXPECT_EQ(outcome.files, 2);
    }
}

// Folders that refuse writes: a file where the folder must be (works for every
// user), a read-only folder (not for root, whom permission bits do not stop) and
// a file size limit (a disk that fills: the copy's write fails part way).
class FailingDisk : public ExportTest {
protected:
    // Both reports are four times as long as the 1024 bytes that the size limit below allows, and
    // their different letters tell the copies apart.
    void SetUp() override {
        ExportTest::SetUp();
        addReport("S_D_85000000_20130115.txt", QString(4096, u'x'));
        addReport("S_D_85000000_20130116.txt", QString(4096, u'y'));
    }
    // One way to make a target fail. The undo has to run right after the operation under test and
    // before the checks, since a size limit holds for the whole process and would also hit files
    // written later.
    struct Kind {
        const char* name;
        std::function<QString(ExportTest&)> make;  // the target folder
        std::function<void()> undo;
    };
    static QList<Kind> kinds(const QString& root) {
        QList<Kind> list;
        list.append({"file in the way",
                     [root](ExportTest&) {
                         QDir().mkpath(root);
                         KXFileUtils::createFileAtPath(root + "/blocked", QByteArray("x"));
                         return root + "/blocked";
                     },
                     [] {}});
        if (::geteuid() != 0)
            list.append({"read-only folder",
                         [root](ExportTest&) {
                             QDir().mkpath(root + "/ro");
                             ::chmod(QFile::encodeName(root + "/ro").constData(), 0555);
                             return root + "/ro";
                         },
                         [root] { ::chmod(QFile::encodeName(root + "/ro").constData(), 0755); }});
        list.append({"disk that fills",
                     [root](ExportTest&) {
                         QDir().mkpath(root + "/full");
                         // Writing past the limit raises this signal, which by default ends the
                         // process. When it is ignored, the write returns an error instead, as it
                         // does on a full disk.
                         std::signal(SIGXFSZ, SIG_IGN);
                         rlimit limit{1024, RLIM_INFINITY};
                         ::getrlimit(RLIMIT_FSIZE, &limit);
                         // The old limit is kept for the undo. Only the soft limit is lowered
                         // afterwards; the hard one stays, so an ordinary user can raise the soft
                         // limit again.
                         s_saved = limit;
                         limit.rlim_cur = 1024;
                         ::setrlimit(RLIMIT_FSIZE, &limit);
                         return root + "/full";
                     },
                     [] { ::setrlimit(RLIMIT_FSIZE, &s_saved); }});
        return list;
    }
    // Static because the undo captures nothing and must find the value that the matching make
    // stored. There is one slot, so a make has to be undone before the next one.
    static inline rlimit s_saved{};
};

TEST_F(FailingDisk, AnExportShowsTheFailureAndClaimsNothing) {
    for (const auto packing : {OriginalReportExporter::Packing::Folders, OriginalReportExporter::Packing::Archives}) {
        // Each packing gets its own root folder, so that no blocked file or folder from the first
        // round is met in the second.
        for (const Kind& kind : kinds(dir.filePath(packing == OriginalReportExporter::Packing::Folders ? "f" : "a"))) {
            SCOPED_TRACE(kind.name);
            const QString target = kind.make(*this);
            OriginalReportExporter::Outcome outcome;
            platform::Error error;
            const bool ok = exportReports(packing, &outcome, &error, target);
            kind.undo();
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.isNull());
            // The outcome must stay empty even where part of the work was done before the failure;
            // otherwise the user would be told of files that are not there.
            EXPECT_EQ(outcome.files, 0);
            EXPECT_TRUE(outcome.targets.isEmpty());
        }
    }
    // The text file: nothing is left at the path.
    for (const Kind& kind : kinds(dir.filePath("t"))) {
        SCOPED_TRACE(kind.name);
        const QString path = kind.make(*this) + "/Rankings.txt";
        platform::Error error;
        const bool ok = ExportText::writeTextFile(path, QString(4096, u'r'), &error);
        kind.undo();
        EXPECT_FALSE(ok);
        EXPECT_FALSE(error.isNull());
        // Looks for a partial file: with the limit of 1024 bytes, a plain write of the 4096
        // letters would stop short and leave the beginning at the path.
        EXPECT_FALSE(QFileInfo(path).isFile() && QFileInfo(path).size() > 0);
    }
}

TEST_F(FailingDisk, TheBackupRecordsEveryFailedCopyForTheRetry) {
    for (const Kind& kind : kinds(dir.filePath("b"))) {
        SCOPED_TRACE(kind.name);
        // Starts each kind with an empty list, so the names found later come from this backup
        // alone.
        ASSERT_TRUE(store->saveFailedBackups({}));
        const QString target = kind.make(*this);
        platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportKey, true);
        platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportPathKey, target);
        const bool ok = on(root, [&] { return store->backupAllReportsWithContext(root); });
        kind.undo();
        EXPECT_FALSE(ok);
        QStringList recorded;
        // Only the file names are compared, and sorted, so the check does not depend on the folder
        // part of the path or on the order in which the copies failed.
        for (const auto& entry : store->failedBackups()) recorded << QFileInfo(entry.value("path").toString()).fileName();
        recorded.sort();
        EXPECT_EQ(recorded, (QStringList{"S_D_85000000_20130115.txt", "S_D_85000000_20130116.txt"}));
        // Once the folder takes writes, the retry makes the copies.
        const QString fixed = target + "-ok";
        // The retry has to follow the folder set now, not the one that refused the copies. The new
        // folder is not created here, so the retry must make it, with the account's folder inside.
        platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportPathKey, fixed);
        EXPECT_TRUE(store->retryFailedBackups());
        EXPECT_TRUE(store->failedBackups().isEmpty());
        EXPECT_EQ(readBytes(fixed + "/Shop/S_D_85000000_20130116.txt"), QByteArray(4096, 'y'));
    }
}

// Backing up all reports into a folder without room: nothing short is left there,
// and the first failure says the disk is full (what the alert tells).
TEST_F(FailingDisk, ABackupWithoutRoomSaysTheDiskIsFullAndLeavesNothing) {
    const QString target = dir.filePath("room");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(store->saveFailedBackups({}));
    platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportKey, true);
    platform::UserDefaults::standard().setValue(ReportStore::kBackupReportsOnImportPathKey, target);
    // The first copy leaves 5000 - 4096 = 904 bytes, too few for the second.
    platform::setFolderRoomForTesting(target, 5000);  // one copy of 4096 bytes fits, not two
    platform::Error failure;
    const bool ok = on(root, [&] { return store->backupAllReportsWithContext(root, &failure); });
    // The pretended room is taken away before the checks, so a failing check cannot leave it in
    // place.
    platform::setFolderRoomForTesting(target, -1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(platform::isDiskFull(failure)) << failure.debugString().toStdString();
    EXPECT_TRUE(failure.localizedDescription().startsWith("The disk is full: ")) << failure.debugString().toStdString();
    QStringList left;
    for (QDirIterator it(target, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString path = it.next();
        left << QFileInfo(path).fileName();
        EXPECT_EQ(QFileInfo(path).size(), 4096) << path.toStdString();
    }
    // One whole copy is there, and the size check in the loop refuses a cut one. With the single
    // entry recorded for the retry, both reports are accounted for.
    EXPECT_EQ(left.size(), 1);
    EXPECT_EQ(store->failedBackups().size(), 1);
}

}  // namespace export_test
