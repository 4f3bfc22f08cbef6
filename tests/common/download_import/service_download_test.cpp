// The standard download run end to end against the loopback fake of the maker's
// service: sign-in and connect accounts, the background request polled to its
// end, reports and payments, the report batch with a report gone, one answered
// on a retry and one that keeps failing, the imports and the dates they move,
// exchange rates seeded then refreshed after six hours, notices and iAd days. A
// run cancelled half-way and run again ends with the store of an uninterrupted run.
#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/download_import/failed_report_step.h"
#include "common/download_import/import_manager.h"
#include "common/download_import/steps_service/download_currencies_step.h"
#include "common/download_import/steps_service/download_reports_step.h"
#include "shelf/common/download_import/steps_service/service_sign_in.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/outside_names.h"
#include "common/model/tvk_vendor.h"
#include "common/model/report_metadata.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_currency_exchange_rate.h"
#include "common/model/tvk_i_ad_day_data.h"
#include "common/model/tvk_log_entry.h"
#include "common/model/tvk_payment.h"
#include "common/model/tvk_payment_record.h"
#include "common/model/tvk_report_download_request.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"
#include "common/money/exchange_rate_seed.h"
#include "common/framework/utilities/files/temporary_folder.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/file_writer.h"
#include "platform/foundation/log_lines.h"
#include "platform/foundation/user_defaults.h"
#include "platform/store/context_test_support.h"

#include "support/fake_maker_service.h"
#include "support/manual_clock.h"
#include "support/model_store.h"
#include "tools/report_generator/report_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTest>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include <sys/resource.h>

#include <cstdio>

using context_test::on;
using platform::Date;
using Maker = MakerServiceFake;

namespace {

constexpr double kHour = 3600;

// The processor time of this process so far (every thread).
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// What a run leaves in the store, as text lines to compare.
// The objects of a fetch (none when it failed), kept while iterated.
template <class = void, class List>
List all(const std::optional<List>& found) {
    return found.value_or(List());
}

QStringList storeLines(const ManagedObjectContextPtr& root) {
    return on(root, [&] {
        QStringList lines;
        const auto count = [&](const QString& entity) {
            lines << QStringLiteral("%1 %2").arg(entity).arg(tvk_countInContext(entity, root).value_or(-1));
        };
        for (const char* entity : {"TVKReport", "TVKDailySummary", "TVKProduct", "TVKVendor", "TVKPayment", "TVKPaymentRecord",
                                   "TVKReportDownloadRequest", "TVKBackgroundRequest", "TVKUserNotification", "TVKIAdDayData",
                                   "TVKCurrencyExchangeRate"})
            count(QString::fromLatin1(entity));
        for (const auto& report : all<>(tvk_findInContext<TVKReport>(root, QString(), {})))
            lines << QStringLiteral("report %1").arg(report->fileName());
        std::map<QString, std::pair<qint64, platform::Decimal>> sums;
        for (const auto& summary : all<>(tvk_findInContext<TVKDailySummary>(root, QString(), {}))) {
            auto& sum = sums[summary->product() ? summary->product()->appleIdentifier() : QString()];
            sum.first += summary->totalUnits().value_or(0);
            sum.second = sum.second + summary->totalRevenueInUSD().value_or(platform::Decimal());
        }
        for (const auto& [product, sum] : sums)
            lines << QStringLiteral("product %1 units %2 revenue %3").arg(product).arg(sum.first).arg(sum.second.toString());
        for (const auto& payment : all<>(tvk_findInContext<TVKPayment>(root, QString(), {})))
            lines << QStringLiteral("payment %1 %2 %3 records %4")
                         .arg(payment->tarvekId().value_or(-1))
                         .arg(payment->amount() ? payment->amount()->toString() : QStringLiteral("-"))
                         .arg(payment->vendor() ? payment->vendor()->name() : QString())
                         .arg(payment->records().size());
        for (const auto& request : all<>(tvk_findInContext<TVKReportDownloadRequest>(root, QString(), {})))
            lines << QStringLiteral("request %1").arg(request->tarvekId().value_or(-1));
        for (const auto& day : all<>(tvk_findInContext<TVKIAdDayData>(root, QString(), {})))
            lines << QStringLiteral("iad %1 %2")
                         .arg(day->dateString(), day->revenue() ? day->revenue()->toString() : QStringLiteral("-"));
        const auto seconds = [](const Date& date) {
            return date.isNull() ? QStringLiteral("none") : QString::number(date.unixSeconds(), 'f', 0);
        };
        for (const auto& account : all<>(tvk_findInContext<TVKConnectAccount>(root, QString(), {})))
            lines << QStringLiteral("account %1 report date %2 payment date %3")
                         .arg(account->uuid(), seconds(account->incrementalReportDownloadDate()),
                              seconds(account->incrementalPaymentDownloadDate()));
        lines.sort();
        return lines;
    });
}

QJsonObject iAdDay(int day, const QString& revenue) {
    return {{"date", QStringLiteral("2012-01-%1T00:00:00Z").arg(day, 2, 10, QLatin1Char('0'))},
            {"date_string", QStringLiteral("2012-01-%1").arg(day, 2, 10, QLatin1Char('0'))},
            {"click_through_rate", "0.5"},
            {"eCPM", "1.25"},
            {"fill_rate", "0.9"},
            {"revenue", revenue},
            {"impressions", 1000},
            {"requests", 1200}};
}

// A report listing of the fake's account and vendor with these reports and no payments.
FakeHttpService::Answer listing(const QJsonArray& reports) {
    const QJsonObject vendor{{"name", Maker::kVendorName}, {"payments", QJsonArray()}, {"reports", reports}};
    const QJsonObject answer{{"success", true},
                             {"accounts", QJsonObject{{Maker::kAccountUuid, QJsonObject{{Maker::kVendorId, vendor}}}}}};
    return FakeHttpService::Answer(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

QJsonObject rate(const QString& code, const QString& value, const QString& date) {
    return {{"currency_code", code}, {"rate_to_usd", value}, {"date", date}};
}

// One data folder signed in to one fake service.
class Download {
public:
    Download(const QString& folder, Maker& maker) : m_defaults(folder + QStringLiteral(".defaults")) {
        document = std::make_shared<TVKDocument>(folder);
        root = document->managedObjectContext();
        bool finished = false, ok = false;
        QString problem;
        RemoteConfig config = RemoteConfig::builtIn();
        config.serviceUrl = maker.apiUrl();
        const auto remotes = std::make_shared<const RemoteServices>(config);
        service_sign_in::signInAndSyncAccounts(remotes->service(), document, Maker::kEmail, Maker::kPassword,
                                               [&](bool success, const QString& why) {
                                                   finished = true;
                                                   ok = success;
                                                   problem = why;
                                               });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
        EXPECT_TRUE(ok) << problem.toStdString();
        ImportStepFactory factory = ImportStepFactory::standard(remotes);
        const auto reports = factory.downloadReportsAndPayments;
        factory.downloadReportsAndPayments = [reports, this](const ImportStepFactory::Document& doc) {
            auto step = std::static_pointer_cast<DownloadReportsAndPaymentsStep>(reports(doc));
            step->setPollInterval(pollInterval);
            return step;
        };
        const auto currencies = factory.downloadCurrencies;
        factory.downloadCurrencies = [currencies, this](const ImportStepFactory::Document& doc) {
            auto step = std::static_pointer_cast<DownloadCurrenciesStep>(currencies(doc));
            step->setUserDefaults(&m_defaults);
            return step;
        };
        manager = ImportManager::managerForDocument(document, factory);
    }
    ~Download() {
        if (manager) (void)QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 20000);
        QTest::qWait(50);
    }

    // The standard download run, waited for; with a cancel once "Processing
    // report <n> of" shows.
    void run(int cancelAtReport = 0) {
        platform::NotificationCenter::Token token;
        if (cancelAtReport > 0) {
            const QString prefix = QStringLiteral("Processing report %1 of").arg(cancelAtReport);
            token = platform::NotificationCenter::defaultCenter().addObserver(
                kKXUpdateProgressNotification, [this, prefix](const platform::Notification& n) {
                    const auto progress = n.userInfo.value(kTVKDownloadProgressKey).value<TVKDownloadProgressPtr>();
                    if (progress && progress->message().startsWith(prefix) && manager->downloadInProgress()) {
                        cancelled = true;
                        manager->cancelImport();
                    }
                });
        }
        manager->importAllReports();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 30000));
        // Let the last saves reach the store's file.
        EXPECT_TRUE(document->canTerminate());
    }

    QStringList logTitles() {
        QStringList titles;
        for (const auto& entry : manager->messageLog()->entries()) titles << entry->title();
        return titles;
    }

    platform::UserDefaults& defaults() { return m_defaults; }

    std::shared_ptr<TVKDocument> document;
    ManagedObjectContextPtr root;
    std::shared_ptr<ImportManager> manager;
    bool cancelled = false;
    std::chrono::milliseconds pollInterval{20};

private:
    platform::UserDefaults m_defaults;
};

class ServiceDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const auto seed = ExchangeRateSeed::read(ExchangeRateSeed::resourcePath());
        ASSERT_TRUE(seed);
        seedNewest = seed->newestDate;
        clock.setNow(seedNewest.addingSeconds(kHour));
    }

    void useService(Maker& maker) {
        maker.setIAdDays({iAdDay(1, "1.25"), iAdDay(2, "2.5"), iAdDay(3, "3.75")});
        maker.setNotices({QJsonObject{{"error_type", "Info"},
                                      {"severity", 1},
                                      {"message", "Welcome"},
                                      {"account_uuid", Maker::kAccountUuid},
                                      {"tarvek_id", 1}},
                          QJsonObject{{"message", "no type, no severity"}}});
        // Two readable rates two hours after the seed, one of unreadable date and
        // one of unreadable rate.
        const QString later =
            QDateTime::fromMSecsSinceEpoch(qint64(seedNewest.addingSeconds(2 * kHour).unixMilliseconds()), QTimeZone::utc())
                .toString(Qt::ISODateWithMs);
        maker.setRates({rate("EUR", "1.3000", later), rate("GBP", "1.6", later), rate("EUR", "1.1", "yesterday"),
                        rate("EUR", "one", later)});
    }
    QString folder(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    ManualClock clock;
    platform::Clock::Scope scope{clock};
    Date seedNewest;
};

TEST_F(ServiceDownloadTest, TheStandardRunStoresReportsPaymentsRatesNoticesAndIAds) {
    Maker maker;
    useService(maker);
    Download download(folder("Data.tarvek"), maker);
    const qint64 seedRates = on(download.root, [&] {
        return qint64(tvk_countInContext(TVKCurrencyExchangeRate::tvk_entityName(), download.root).value());
    });
    ASSERT_GT(seedRates, 0);
    on(download.root, [&] {
        // Notices recorded before the run are replaced by the service's.
        auto old = tvk_insertIntoContext<TVKUserNotification>(download.root);
        old->setErrorType(QStringLiteral("Connection Error"));
        ASSERT_TRUE(tvk_save(download.root));
    });

    download.run();

    // Polled until the background request finished, then listed.
    EXPECT_EQ(maker.requestsTo("reports/check_download_requests"), 2);
    // 6 is gone after one try, 7 arrived on its second, 8 failed four times.
    EXPECT_EQ(maker.downloadsOf(Maker::kGoneReport), 1);
    EXPECT_EQ(maker.downloadsOf(Maker::kRetriedReport), 2);
    EXPECT_EQ(maker.downloadsOf(Maker::kFailingReport), 4);
    // Rates are only an hour old: not asked for.
    EXPECT_EQ(maker.requestsTo("currency/download"), 0);

    const QStringList lines = storeLines(download.root);
    const auto has = [&](const QString& line) { return lines.contains(line); };
    EXPECT_TRUE(has("TVKReport 5")) << lines.join('\n').toStdString();  // 1-4 and 7
    for (int n : {1, 2, 3, 4, 7}) EXPECT_TRUE(has("report " + Maker::reportFileName(n))) << n;
    EXPECT_TRUE(has("TVKBackgroundRequest 0"));
    EXPECT_TRUE(has("payment 31 1234.56 Vendor Co records 1"));
    EXPECT_TRUE(has("payment 32 10.05 Vendor Co records 1"));
    EXPECT_TRUE(has("request 8"));
    EXPECT_TRUE(has("TVKReportDownloadRequest 1"));
    // The report date stops at the newest report handed to the import (7, the bad
    // 5 included), not at the failed 8; the payment date at the newest payment.
    EXPECT_TRUE(has(QStringLiteral("account %1 report date %2 payment date %3")
                        .arg(Maker::kAccountUuid)
                        .arg(Maker::kFirstUpdate + 700, 0, 'f', 0)
                        .arg(Maker::kFirstUpdate + 150, 0, 'f', 0)));
    // The malformed record skipped, the old one gone; the failure of report 8 noted
    // in this run stays beside the service's notice.
    EXPECT_TRUE(has("TVKUserNotification 2"));
    EXPECT_TRUE(has("iad 2012-01-01 1.25"));
    EXPECT_TRUE(has("TVKIAdDayData 3"));
    on(download.root, [&] {
        const auto records = tvk_findInContext<TVKPaymentRecord>(download.root, QStringLiteral("tarvekId == 311"), {});
        ASSERT_EQ(records->size(), 1);
        const auto& record = records->first();
        EXPECT_EQ(record->earned()->toString(), QStringLiteral("950.1"));
        EXPECT_EQ(record->fxRate()->toString(), QStringLiteral("1.2994"));
        EXPECT_EQ(record->monthlyFinancialReportTarvekId(), 77);
        const auto second = tvk_findInContext<TVKPaymentRecord>(download.root, QStringLiteral("tarvekId == 321"), {});
        ASSERT_EQ(second->size(), 1);
        EXPECT_FALSE(second->first()->earned());  // missing
        EXPECT_FALSE(second->first()->fxRate());  // "abc"
        EXPECT_FALSE(second->first()->monthlyFinancialReportTarvekId());
        const auto notice = tvk_findFirstInContext<TVKUserNotification>(download.root, QStringLiteral("message == %@"),
                                                                        {QStringLiteral("Welcome")});
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->connectAccount());
        const auto product =
            tvk_findFirstInContext<TVKProduct>(download.root, QStringLiteral("appleIdentifier == %@"), {Maker::kIAdProduct});
        ASSERT_TRUE(product);
        EXPECT_EQ(product->lastIAdDownloadDate(), Date::fromUnixSeconds(Maker::kFirstUpdate + 5000));
        EXPECT_EQ(product->lastIAdSaleDate(),
                  Date::fromUnixSeconds(QDateTime(QDate(2012, 1, 3), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch()));
    });
    // The bad report reached the run's bad-reports step; every step got its entry.
    EXPECT_TRUE(QTest::qWaitFor([&] { return download.logTitles().contains("Some reports failed to import"); }, 5000))
        << download.logTitles().join(", ").toStdString();
    const QStringList titles = download.logTitles();
    for (const char* title :
         {"Currency download", "Tarvek Reports download", "Tarvek iAds download", "Tarvek User Notifications download"})
        EXPECT_TRUE(titles.contains(title)) << title;
    // Report 8 still failing: the reports step tells so, naming it.
    for (const auto& entry : download.manager->messageLog()->entries())
        if (entry->title() == DownloadReportsAndPaymentsStep::kTitle) {
            EXPECT_EQ(entry->severity(), kLogEntrySeverityError);
            EXPECT_TRUE(entry->details().contains(Maker::reportFileName(Maker::kFailingReport)))
                << entry->details().toStdString();
        }
    EXPECT_TRUE(download.defaults().boolForKey(DownloadCurrenciesStep::kIdentifiersFixedKey));

    // The next run: 8 arrives from its stored request (listed again too, fetched
    // once), the date moves past it; iAd days 2-3 are replaced, day 1 stays.
    maker.setReportEightFails(false);
    maker.setIAdDays({iAdDay(2, "20.5"), iAdDay(3, "30.25")});
    maker.setNotices({});
    clock.advance(5 * kHour + 1);  // the seed's rates are now 6 h 1 s old
    download.run();
    EXPECT_EQ(maker.downloadsOf(Maker::kFailingReport), 5);
    EXPECT_EQ(maker.requestsTo("currency/download"), 1);
    const QStringList next = storeLines(download.root);
    const auto nextHas = [&](const QString& line) { return next.contains(line); };
    EXPECT_TRUE(nextHas("TVKReport 6")) << next.join('\n').toStdString();
    EXPECT_TRUE(nextHas("TVKReportDownloadRequest 0"));
    EXPECT_TRUE(nextHas("TVKPayment 2"));  // the payment date kept them from coming again
    EXPECT_TRUE(nextHas(QStringLiteral("account %1 report date %2 payment date %3")
                            .arg(Maker::kAccountUuid)
                            .arg(Maker::kFirstUpdate + 800, 0, 'f', 0)
                            .arg(Maker::kFirstUpdate + 150, 0, 'f', 0)));
    EXPECT_TRUE(nextHas("iad 2012-01-01 1.25"));
    EXPECT_TRUE(nextHas("iad 2012-01-02 20.5"));
    EXPECT_TRUE(nextHas("iad 2012-01-03 30.25"));
    EXPECT_TRUE(nextHas("TVKIAdDayData 3"));
    EXPECT_TRUE(nextHas("TVKUserNotification 0"));
    // Two readable rates stored; the unreadable ones left out.
    EXPECT_TRUE(nextHas(QStringLiteral("TVKCurrencyExchangeRate %1").arg(seedRates + 2)));

    // Right after, the newest rate is four hours old: not asked again.
    download.run();
    EXPECT_EQ(maker.requestsTo("currency/download"), 1);
}

TEST_F(ServiceDownloadTest, ARunCancelledHalfWayAndRunAgainEndsWithTheStoreOfAnUninterruptedRun) {
    Maker whole;
    useService(whole);
    QStringList uninterrupted;
    {
        Download download(folder("Whole.tarvek"), whole);
        download.run();
        uninterrupted = storeLines(download.root);
    }
    Maker halves;
    useService(halves);
    Download download(folder("Halves.tarvek"), halves);
    download.run(/*cancelAtReport=*/3);
    ASSERT_TRUE(download.cancelled);
    const QStringList cut = storeLines(download.root);
    // Cut in the imports: payments stored, some reports imported, no date moved.
    EXPECT_NE(cut, uninterrupted);
    EXPECT_TRUE(cut.contains("TVKPayment 2"));
    EXPECT_FALSE(cut.contains("TVKReport 5"));
    EXPECT_TRUE(cut.contains(QStringLiteral("account %1 report date none payment date %2")
                                 .arg(Maker::kAccountUuid)
                                 .arg(Maker::kFirstUpdate + 150, 0, 'f', 0)))
        << cut.join('\n').toStdString();
    download.run();
    EXPECT_EQ(storeLines(download.root), uninterrupted);
}

// A folder fills while the reports download: the private temporary folder (the
// data folder keeps its room), or the data folder's report copies. A report that
// cannot be saved whole is a failed download, never an empty report filed as bad,
// nor a bad report for want of its copy. The run fails saying the disk is full,
// the reports wait for the next run, and that run, with room again, ends with the
// store of an uninterrupted run.
TEST_F(ServiceDownloadTest, ReportsThatCannotBeSavedForWantOfRoomWaitForTheNextRun) {
    report_generator::Options large;
    large.products = 20;
    large.countries = 10;
    large.density = 1.0;
    large.vendorId = Maker::kVendorId;
    const auto addLargeReports = [&](Maker& maker) {
        for (int day = 10; day < 16; ++day) {
            large.firstDay = large.lastDay = QDate(2012, 1, day);
            maker.addReport(day, report_generator::dailyFileName(large.firstDay, large), "Daily",
                            report_generator::dailySalesReport(large.firstDay, large));
        }
    };
    const qint64 largeSize = report_generator::dailySalesReport(large.firstDay, large).toUtf8().size();
    Maker whole;
    useService(whole);
    addLargeReports(whole);
    QStringList uninterrupted;
    {
        Download download(folder("Whole.tarvek"), whole);
        download.run();
        uninterrupted = storeLines(download.root);
    }
    // The notice of the first run's failure stays beside the others, as any noted failure does.
    const auto withoutNotices = [](QStringList lines) {
        lines.removeIf([](const QString& line) { return line.startsWith("TVKUserNotification "); });
        return lines.join('\n').toStdString();
    };
    // What a failed write could leave behind: report bodies and hidden staging files.
    const auto leftovers = [](const QString& root) {
        QStringList found;
        for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString name = QFileInfo(it.next()).fileName();
            if (name.startsWith("report-") || name.startsWith(".kxstage-")) found << name;
        }
        return found;
    };

    const QString temporary = applicationTemporaryDirectory(QCoreApplication::applicationName());
    ASSERT_FALSE(temporary.isEmpty());
    for (const bool copies : {false, true}) {
        SCOPED_TRACE(copies ? "report copies" : "temporary folder");
        Maker maker;
        useService(maker);
        addLargeReports(maker);
        const QString data = folder(copies ? "Copies.tarvek" : "Temporary.tarvek");
        Download download(data, maker);
        const QString filled = copies ? data + "/Reports" : temporary;
        // Room for the listing, the small reports and one or two of the six large
        // ones, beside what the folder already holds.
        const QStringList before = leftovers(filled);
        qint64 held = 0;
        for (QDirIterator it(filled, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            held += QFileInfo(it.next()).size();
        platform::setFolderRoomForTesting(filled, held + largeSize + 48 * 1024);
        download.run();
        platform::setFolderRoomForTesting(filled, -1);

        const QStringList cut = storeLines(download.root);
        qsizetype waiting = 0;
        for (const QString& line : cut)
            if (line.startsWith("request ")) ++waiting;
        EXPECT_GE(waiting, 1 + 3) << cut.join('\n').toStdString();  // report 8 and the large ones that did not fit
        bool told = false;
        for (const auto& entry : download.manager->messageLog()->entries()) {
            // Only report 5 is a bad report.
            if (entry->title() == kPresentBadReportsTitle) {
                EXPECT_EQ(entry->details().count("\t\t"), 1) << entry->details().toStdString();
            }
            if (entry->title() == DownloadReportsAndPaymentsStep::kTitle) {
                EXPECT_EQ(entry->severity(), kLogEntrySeverityError);
                told = entry->details().contains("The disk is full: ");
            }
        }
        EXPECT_TRUE(told);
        EXPECT_EQ(leftovers(filled), before);

        download.run();
        EXPECT_EQ(withoutNotices(storeLines(download.root)), withoutNotices(uninterrupted));
    }
}

// The downloaded reports go the way of files imported from disk, and a write of
// the root that fails is the step's failure: an error entry under the step's title,
// while the report's copies wait for the rows the root still holds and a bad report
// is still told.
TEST_F(ServiceDownloadTest, AStoreThatRefusesTheReportsFailsTheStepAndKeepsTheirCopies) {
    Maker maker;
    useService(maker);
    Download download(folder("Data.tarvek"), maker);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(download.document->storePath()).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON \"TVKReport\" BEGIN SELECT RAISE(ABORT, "
                               "'refused'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    // Not download.run(): the root cannot be written at the end either.
    download.manager->importAllReports();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !download.manager->downloadInProgress(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return download.logTitles().contains("Some reports failed to import"); }, 5000))
        << download.logTitles().join(", ").toStdString();
    bool stepFailed = false;
    for (const auto& entry : download.manager->messageLog()->entries())
        if (entry->title() == DownloadReportsAndPaymentsStep::kTitle) {
            EXPECT_EQ(entry->severity(), kLogEntrySeverityError) << entry->details().toStdString();
            stepFailed = entry->severity() == kLogEntrySeverityError;
        }
    EXPECT_TRUE(stepFailed);
    QStringList kept = QDir(folder("Data.tarvek/Reports/") + Maker::kAccountUuid).entryList(QDir::Files, QDir::Name);
    QStringList expected;
    for (int n : {1, 2, 3, 4, 7}) expected << Maker::reportFileName(n);
    EXPECT_EQ(kept, expected);
}

// Three stored requests: one finished, one failed, one running with a text of the
// service. The first two rows go at once; only the running one is polled again;
// an id the service no longer names counts as finished.
TEST_F(ServiceDownloadTest, PollingWaitsOnlyForTheRequestsStillRunning) {
    Maker maker;
    useService(maker);
    Download download(folder("Data.tarvek"), maker);
    on(download.root, [&] {
        const auto account = TVKConnectAccount::findByUUID(Maker::kAccountUuid, download.root);
        ASSERT_TRUE(account);
        tvk_deleteAllFromContext(QStringLiteral("TVKBackgroundRequest"), download.root);
        for (qint64 id : {1, 2, 3}) account->scheduleBackgroundRequestWithId(id);
        ASSERT_TRUE(tvk_save(download.root));
    });
    QMutex lock;
    QList<QStringList> polls;
    maker.http().setHandler("GET", "/api/reports/check_download_requests", [&](const FakeHttpService::Request& r) {
        QStringList ids;
        for (const auto& pair : r.params)
            if (pair.name.startsWith("request_ids")) ids << pair.value.value_or(QString());
        ids.sort();
        QMutexLocker locker(&lock);
        polls << ids;
        const bool first = polls.size() == 1;
        QJsonArray requests;
        if (first) {
            requests = {
                QJsonObject{{"id", 1}, {"finished", true}, {"failed", false}},
                QJsonObject{{"id", 2}, {"finished", false}, {"failed", true}},
                QJsonObject{{"id", 3}, {"finished", false}, {"failed", false}, {"progress_message", "Preparing your reports"}}};
        }
        return FakeHttpService::Answer(
            200, QJsonDocument(QJsonObject{{"success", true}, {"requests", requests}}).toJson(QJsonDocument::Compact));
    });
    download.run();
    QMutexLocker locker(&lock);
    EXPECT_EQ(polls, (QList<QStringList>{{"1", "2", "3"}, {"3"}}));
    EXPECT_TRUE(storeLines(download.root).contains("TVKBackgroundRequest 0"));
}

// A service whose background request never finishes: the step gives up after
// its polls with the failure entry, keeps the request for the next run and asks
// for no listing; the waiting between polls costs no processor time.
TEST_F(ServiceDownloadTest, APollThatNeverFinishesEndsWithinItsBound) {
    Maker maker;
    useService(maker);
    QMutex lock;
    int polls = 0;
    double firstPollCpu = 0, lastPollCpu = 0;
    QElapsedTimer sinceFirstPoll;
    qint64 waitedMs = 0;
    maker.http().setHandler("GET", "/api/reports/check_download_requests", [&](const FakeHttpService::Request&) {
        QMutexLocker locker(&lock);
        (polls == 0 ? firstPollCpu : lastPollCpu) = processCpuSeconds();
        if (polls++ == 0) sinceFirstPoll.start();
        waitedMs = sinceFirstPoll.elapsed();
        const QJsonArray running{QJsonObject{{"id", Maker::kBackgroundRequestId}, {"finished", false}, {"failed", false}}};
        return FakeHttpService::Answer(
            200, QJsonDocument(QJsonObject{{"success", true}, {"requests", running}}).toJson(QJsonDocument::Compact));
    });
    Download download(folder("Data.tarvek"), maker);
    download.pollInterval = std::chrono::milliseconds(150);
    const int rounds = DownloadReportsAndPaymentsStep::maxPollRounds();
    EXPECT_EQ(rounds, 200);  // ten minutes at the service's usual three seconds
    DownloadReportsAndPaymentsStep::setMaxPollRounds(12);
    download.run();
    DownloadReportsAndPaymentsStep::setMaxPollRounds(rounds);

    QMutexLocker locker(&lock);
    EXPECT_EQ(polls, 12);
    EXPECT_EQ(maker.requestsTo("reports/index"), 0);
    EXPECT_TRUE(storeLines(download.root).contains("TVKBackgroundRequest 1"));
    QStringList entries;
    for (const auto& entry : download.manager->messageLog()->entries())
        if (entry->title() == DownloadReportsAndPaymentsStep::kTitle) entries << entry->severity() + u' ' + entry->details();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries.first().startsWith(kLogEntrySeverityError)) << entries.first().toStdString();
    EXPECT_TRUE(entries.first().contains("still preparing the reports after 12 checks")) << entries.first().toStdString();
    // Eleven waits of 150 ms between the first poll and the last.
    const double cpu = lastPollCpu - firstPollCpu;
    std::fprintf(stderr, "waited %lld ms over 12 polls, %.3f s of processor time\n", (long long)waitedMs, cpu);
    EXPECT_GE(waitedMs, 1500);
    EXPECT_LT(cpu, 0.1 * double(waitedMs) / 1000.0 + 0.05);
}

// A listing past one run's share of reports and payments: the earliest reports
// and the first payments are taken, the entries say how many wait, and the runs
// after take the rest, ending with the store of one uncapped run (no payment twice).
TEST_F(ServiceDownloadTest, ReportsAndPaymentsPastARunsShareWaitForTheNextRuns) {
    QStringList uncapped;
    {
        Maker whole;
        useService(whole);
        Download download(folder("Whole.tarvek"), whole);
        download.run();
        uncapped = storeLines(download.root);
    }
    Maker maker;
    useService(maker);
    Download download(folder("Capped.tarvek"), maker);
    const qsizetype share = DownloadReportsAndPaymentsStep::maxReportsPerRun();
    EXPECT_EQ(share, 10000);
    DownloadReportsAndPaymentsStep::setMaxReportsPerRun(3);
    const qsizetype payments = DownloadReportsAndPaymentsStep::maxPaymentsPerRun();
    EXPECT_EQ(payments, 10000);
    DownloadReportsAndPaymentsStep::setMaxPaymentsPerRun(1);
    download.run();
    const QStringList first = storeLines(download.root);
    QStringList entries;
    for (const auto& entry : download.manager->messageLog()->entries())
        if (entry->title() == DownloadReportsAndPaymentsStep::kTitle) entries << entry->severity() + u' ' + entry->details();
    download.run();
    download.run();
    DownloadReportsAndPaymentsStep::setMaxReportsPerRun(share);
    DownloadReportsAndPaymentsStep::setMaxPaymentsPerRun(payments);
    EXPECT_TRUE(first.contains("TVKReport 3")) << first.join('\n').toStdString();
    EXPECT_TRUE(first.contains("TVKPayment 1")) << first.join('\n').toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("account %1 report date %2 payment date %3")
                                   .arg(Maker::kAccountUuid)
                                   .arg(Maker::kFirstUpdate + 300, 0, 'f', 0)
                                   .arg(Maker::kFirstUpdate + 50, 0, 'f', 0)))
        << first.join('\n').toStdString();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first(), QStringLiteral("Warning 5 more reports are ready than one download takes on (3); they "
                                              "are downloaded next time.\n1 more payments are listed than one download "
                                              "takes on (1); they are downloaded next time."));
    // The notices differ: each run asks for the service's notices once more.
    const auto withoutNotices = [](QStringList lines) {
        lines.removeIf([](const QString& line) { return line.startsWith("TVKUserNotification"); });
        return lines;
    };
    EXPECT_EQ(withoutNotices(storeLines(download.root)), withoutNotices(uncapped));
}

// A hostile or broken service: list entries that are no records, numbers far
// outside what they fill, rates that are no rates or lie in the future. Nothing of
// it is stored as a row, and the rates are still refreshed on the next run.
TEST_F(ServiceDownloadTest, EntriesThatAreNoRecordsAndNumbersOutOfRangeAreLeftOut) {
    Maker maker;
    useService(maker);
    const QJsonObject record{
        {"id", 1e30}, {"currency_code", "USD"}, {"payment_amount", "3"}, {"monthly_financial_report_id", 1e30}};
    const QJsonObject payment{{"id", 1e30},
                              {"amount", "3"},
                              {"payment_currency_code", "USD"},
                              {"created_at", Maker::kFirstUpdate + 10},
                              {"records", QJsonArray{"x", QJsonValue(), 4, record}}};
    const QJsonObject farPayment{{"id", 42}, {"amount", "4"}, {"payment_currency_code", "USD"}, {"created_at", 1e30}};
    maker.http().setHandler("GET", "/api/reports/index", [&](const FakeHttpService::Request&) {
        const QJsonObject vendor{{"name", Maker::kVendorName},
                                 {"payments", QJsonArray{"junk", QJsonValue(), 7, payment, farPayment}},
                                 {"reports", QJsonArray{"junk", 3,
                                                        QJsonObject{{"id", 1},
                                                                    {"file_name", Maker::reportFileName(1)},
                                                                    {"updated_at", Maker::kFirstUpdate + 100},
                                                                    {"report_type", "Daily"}}}}};
        return FakeHttpService::Answer(
            200,
            QJsonDocument(QJsonObject{{"success", true},
                                      {"accounts", QJsonObject{{Maker::kAccountUuid, QJsonObject{{Maker::kVendorId, vendor}}}}}})
                .toJson(QJsonDocument::Compact));
    });
    QJsonObject farDay = iAdDay(2, "2");
    farDay.insert("impressions", 1e30);
    // Days without a readable date: no later answer could replace them, so they
    // would pile up run by run.
    QJsonObject dateless = iAdDay(3, "3"), undated = iAdDay(4, "4");
    dateless.insert("date", "the third");
    undated.remove("date");
    maker.setIAdDays({"junk", QJsonValue(), iAdDay(1, "1"), farDay, dateless, undated});
    maker.setNotices({QJsonObject{{"error_type", "Info"}, {"severity", 1e30}, {"message", "loud"}},
                      QJsonObject{{"error_type", "Info"}, {"severity", 2}, {"message", "fine"}}});
    // The rates are six hours old when the run starts.
    clock.advance(5 * kHour + 1);
    const Date now = platform::Clock::current().now();
    const auto at = [](const Date& date) {
        return QDateTime::fromMSecsSinceEpoch(qint64(date.unixMilliseconds()), QTimeZone::utc()).toString(Qt::ISODate);
    };
    maker.setRates({rate("EUR", "-1", "9999-12-31T00:00:00Z"), rate("GBP", "0", at(now.addingSeconds(-kHour))),
                    rate("JPY", "0.01", at(now.addingSeconds(2 * 24 * kHour))),
                    rate("CHF", "1.05", at(now.addingSeconds(12 * kHour))),  // within a day of skew
                    rate("EUR", "1.3", at(now.addingSeconds(-kHour)))});
    Download download(folder("Data.tarvek"), maker);
    const qint64 seedRates = on(download.root, [&] {
        return qint64(tvk_countInContext(TVKCurrencyExchangeRate::tvk_entityName(), download.root).value());
    });
    testing_support::CapturedLog log;
    download.run();

    const QStringList lines = storeLines(download.root);
    const auto has = [&](const QString& line) { return lines.contains(line); };
    EXPECT_TRUE(has("TVKPayment 2")) << lines.join('\n').toStdString();
    EXPECT_TRUE(has("TVKPaymentRecord 1"));
    EXPECT_TRUE(has("payment -1 3 Vendor Co records 1"));  // its id unreadable, the payment kept
    EXPECT_TRUE(has("payment 42 4 Vendor Co records 0"));
    // The payment date stops at the readable creation time.
    EXPECT_TRUE(has(QStringLiteral("account %1 report date %2 payment date %3")
                        .arg(Maker::kAccountUuid)
                        .arg(Maker::kFirstUpdate + 100, 0, 'f', 0)
                        .arg(Maker::kFirstUpdate + 10, 0, 'f', 0)));
    EXPECT_TRUE(has("TVKIAdDayData 2"));
    EXPECT_TRUE(has("TVKUserNotification 1"));
    EXPECT_TRUE(has(QStringLiteral("TVKCurrencyExchangeRate %1").arg(seedRates + 2)));
    on(download.root, [&] {
        const auto records = *tvk_findInContext<TVKPaymentRecord>(download.root, QString(), {});
        ASSERT_EQ(records.size(), 1);
        EXPECT_FALSE(records[0]->tarvekId());
        EXPECT_FALSE(records[0]->monthlyFinancialReportTarvekId());
        const auto days = *tvk_findInContext<TVKIAdDayData>(download.root, QStringLiteral("dateString == '2012-01-02'"), {});
        ASSERT_EQ(days.size(), 1);
        EXPECT_FALSE(days[0]->impressions());
        EXPECT_EQ(days[0]->requests(), 1200);
        const auto future = *tvk_findInContext<TVKCurrencyExchangeRate>(download.root, QStringLiteral("date > %@"),
                                                                        {QVariant::fromValue(now.addingSeconds(24 * kHour))});
        EXPECT_TRUE(future.isEmpty());
    });
    // The listing's entries each in a line; the iAd answer's five in one.
    EXPECT_EQ(log.count("that is not an object"), 9) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("Unparseable number value for id: 1e+30"));
    EXPECT_EQ(log.count(QStringLiteral("DownloadIAdsStep: the iAds of %1: 5 entries left out").arg(Maker::kIAdProduct)), 1);
    EXPECT_TRUE(log.contains("Unparseable number value for impressions: 1e+30"));
    EXPECT_EQ(log.count("Exchange rates: 3 entries left out"), 1);
    EXPECT_TRUE(log.contains("EUR, its rate -1 is not a positive number"));
    EXPECT_TRUE(log.contains("JPY, its date"));

    // The newest stored rate is the one of 12 hours ahead: once it is six hours
    // old the rates are asked for again.
    EXPECT_EQ(maker.requestsTo("currency/download"), 1);
    clock.advance(18 * kHour + 1);
    download.run();
    EXPECT_EQ(maker.requestsTo("currency/download"), 2);
}

// Thousands of junk entries in one answer, a few of them a megabyte long: each
// answer's are told in one short line (how many, the first three), never a line
// per entry or a line holding an entry whole.
TEST_F(ServiceDownloadTest, AnAnswersJunkEntriesAreToldInOneShortLine) {
    constexpr int kJunk = 3000;
    const QString megabyte(1 << 20, u'x');
    const QString later =
        QDateTime::fromMSecsSinceEpoch(qint64(seedNewest.addingSeconds(2 * kHour).unixMilliseconds()), QTimeZone::utc())
            .toString(Qt::ISODateWithMs);
    // The answer's junk: a megabyte long first, then small ones.
    const auto junk = [&](const QJsonValue& huge, const std::function<QJsonValue(int)>& small) {
        QJsonArray entries{huge};
        for (int i = 1; i < kJunk; ++i) entries.append(small(i));
        return entries;
    };
    const struct {
        const char* name;
        std::function<void(Maker&)> serve;
        QString line;  // the answer's one line starts so
        const char* first;  // and quotes its first entry so
    } cases[] = {
        {"rates",
         [&](Maker& maker) {
             maker.setRates(junk(rate(megabyte, "-1", later), [&](int i) {
                 return i % 2 ? rate(QStringLiteral("EUR"), QStringLiteral("one"), later)
                              : rate(QStringLiteral("GBP"), QStringLiteral("1"), QStringLiteral("yesterday"));
             }));
         },
         QStringLiteral("Exchange rates: %1 entries left out: ").arg(kJunk), "xxxxxxxxxxxxxxxxxxxx… (1048576 characters)"},
        {"notices",
         [&](Maker& maker) {
             maker.setNotices(junk(QJsonObject{{"message", megabyte}}, [](int i) {
                 return i % 2 ? QJsonValue(QStringLiteral("junk")) : QJsonValue(QJsonObject{{"error_type", "Info"}});
             }));
         },
         QStringLiteral("User notifications: %1 entries left out: ").arg(kJunk), "malformed: {\"message\":\"xxxxx"},
        {"iAd days",
         [&](Maker& maker) {
             // A day is read whole only below a mebibyte: this one is long, but read.
             QJsonObject undated = iAdDay(1, "1");
             undated.insert("date", megabyte.left(megabyte.size() / 2));
             maker.setIAdDays(junk(undated, [](int i) {
                 QJsonObject unreadable = iAdDay(1 + i % 28, "1");
                 unreadable.insert("impressions", "many");
                 return i % 2 ? QJsonValue(QJsonValue::Null) : QJsonValue(unreadable);
             }));
         },
         QStringLiteral("DownloadIAdsStep: the iAds of %1: %2 entries left out: ").arg(Maker::kIAdProduct).arg(kJunk),
         "a day of iAds without a readable date (xxxxx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Maker maker;
        useService(maker);
        c.serve(maker);
        clock.advance(7 * kHour);  // the rates are asked for on every run
        Download download(folder(QStringLiteral("%1.tarvek").arg(QString::fromLatin1(c.name))), maker);
        testing_support::CapturedLog log;
        download.run();

        const QStringList lines = log.lines();
        EXPECT_EQ(log.count(c.line), 1) << lines.join('\n').left(4000).toStdString();
        for (const QString& line : lines)
            if (line.startsWith(c.line)) {
                EXPECT_TRUE(line.contains(QString::fromUtf8(c.first))) << line.toStdString();
                EXPECT_TRUE(line.endsWith(QStringLiteral("; …"))) << line.toStdString();
            }
        // However many entries: the run's few lines, each short on its own (no limit
        // in front of this log).
        EXPECT_LT(lines.size(), 40);
        for (const QString& line : lines) EXPECT_LE(line.size(), platform::kLongestLogLine) << line.left(200).toStdString();
    }
}

// A listing that is no JSON (whole or cut short) or that the service refuses
// stores nothing of it, and the run goes on to its other steps.
TEST_F(ServiceDownloadTest, AListingThatIsNoJsonOrRefusedStoresNothing) {
    const struct {
        const char* name;
        QByteArray body;
        const char* log;
    } cases[] = {
        {"not JSON", "<html>busy</html>", "GET reports/index failed"},
        {"cut short",
         R"({"success": true, "accounts": {"0A1B2C3D-0000-4000-8000-00000000A11D": {"80012345": {"payments": [{"id": 1}])",
         "GET reports/index failed"},
        {"refused", R"({"success": false, "errors": ["busy"]})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Maker maker;
        useService(maker);
        const QByteArray body = c.body;
        maker.http().setHandler("GET", "/api/reports/index",
                                [body](const FakeHttpService::Request&) { return FakeHttpService::Answer(200, body); });
        Download download(folder(QString::fromLatin1(c.name)), maker);
        testing_support::CapturedLog log;
        download.run();
        const QStringList lines = storeLines(download.root);
        EXPECT_TRUE(lines.contains("TVKPayment 0")) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains("TVKVendor 0"));
        EXPECT_TRUE(lines.contains("TVKReport 0"));
        EXPECT_TRUE(lines.contains(QStringLiteral("account %1 report date none payment date none").arg(Maker::kAccountUuid)));
        if (c.log) {
            EXPECT_TRUE(log.contains(QLatin1String(c.log))) << log.lines().join('\n').toStdString();
        }
        // The steps after it still ran.
        EXPECT_EQ(maker.requestsTo("user_notifications"), 1);
    }
}

// A temporary folder without room even for the listing's empty file: the step's
// entry is an error that says the disk is full and names the listing.
TEST_F(ServiceDownloadTest, AListingTheDiskHasNoRoomForFailsTheStepAsAFullDisk) {
    Maker maker;
    useService(maker);
    Download download(folder("NoRoom.tarvek"), maker);
    const QString temporary = applicationTemporaryDirectory(QCoreApplication::applicationName());
    ASSERT_FALSE(temporary.isEmpty());
    qint64 held = 0;
    for (QDirIterator it(temporary, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        held += QFileInfo(it.next()).size();
    platform::setFolderRoomForTesting(temporary, held);
    download.run();
    platform::setFolderRoomForTesting(temporary, -1);
    QStringList own;
    for (const auto& entry : download.manager->messageLog()->entries())
        if (entry->title() == DownloadReportsAndPaymentsStep::kTitle) own << entry->severity() + u' ' + entry->details();
    ASSERT_EQ(own.size(), 1) << own.join(" | ").toStdString();
    EXPECT_TRUE(own.first().startsWith(kLogEntrySeverityError)) << own.first().toStdString();
    EXPECT_TRUE(own.first().contains("The disk is full: the listing of reports could not be saved."))
        << own.first().toStdString();
    EXPECT_TRUE(storeLines(download.root).contains("TVKReport 0"));
}

// A download the service answers with 500: the step's entry is an error under its
// title, never the success text; the client's notice is stored, and a notice step
// later in the run keeps it.
TEST_F(ServiceDownloadTest, AFailedServiceDownloadIsAnErrorEntryWithItsNoticeStored) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/api/reports/index", "Tarvek Reports download"},
        {"/api/currency/download", "Currency download"},
        {"/api/user_notifications", "Tarvek User Notifications download"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Maker maker;
        useService(maker);
        // No reports listed: the only failure of the run is the one asked for.
        maker.http().setHandler("GET", "/api/reports/index", [](const FakeHttpService::Request&) { return listing({}); });
        maker.http().setHandler("GET", c.path,
                                [](const FakeHttpService::Request&) { return FakeHttpService::Answer(500, "busy"); });
        Download download(folder(QStringLiteral("Failed%1.tarvek").arg(++n)), maker);
        clock.setNow(seedNewest.addingSeconds(7 * kHour));  // the rates are asked for
        download.run();
        EXPECT_EQ(maker.requestsTo(QString::fromLatin1(c.path).mid(5)), 1);

        const auto entriesOf = [&](const QString& title) {
            QStringList found;
            for (const auto& entry : download.manager->messageLog()->entries())
                if (entry->title() == title) found << entry->severity() + u' ' + entry->details();
            return found;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !entriesOf(c.title).isEmpty(); }, 5000));
        QTest::qWait(50);
        const QStringList own = entriesOf(c.title);
        ASSERT_EQ(own.size(), 1) << own.join(" | ").toStdString();
        EXPECT_TRUE(own.first().startsWith(kLogEntrySeverityError)) << own.first().toStdString();
        EXPECT_FALSE(own.first().contains(kImportStepSuccessDetails));
        // The other downloads still ended well.
        EXPECT_TRUE(entriesOf("Tarvek iAds download").value(0).startsWith("Success"));

        QStringList kinds = on(download.root, [&] {
            QStringList found;
            for (const auto& notice : all<>(tvk_findInContext<TVKUserNotification>(download.root, QString(), {})))
                found << notice->errorType();
            return found;
        });
        EXPECT_TRUE(kinds.contains(QStringLiteral("Connection Error"))) << kinds.join(", ").toStdString();
    }
}

// Without a signed-in service account the service steps cannot run: each says so
// under its title instead of claiming success.
TEST_F(ServiceDownloadTest, StepsThatCannotRunWithoutASignedInAccountSaySo) {
    Maker maker;
    useService(maker);
    Download download(folder("Data.tarvek"), maker);
    on(download.root, [&] {
        const auto account = TVKTarvekAccount::sharedAccountForContext(download.root);
        ASSERT_TRUE(account);
        account->setEmail(QString());
        ASSERT_TRUE(tvk_save(download.root));
    });
    clock.setNow(seedNewest.addingSeconds(7 * kHour));
    download.run();
    EXPECT_EQ(maker.requestsTo("reports/index"), 0);
    const QStringList titles{"Currency download", "Tarvek Reports download", "Tarvek iAds download",
                             "Tarvek User Notifications download"};
    const auto entryOf = [&](const QString& title) -> std::shared_ptr<TVKLogEntry> {
        for (const auto& entry : download.manager->messageLog()->entries())
            if (entry->title() == title) return entry;
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryOf(titles.last()) != nullptr; }, 5000));
    for (const QString& title : titles) {
        const auto entry = entryOf(title);
        ASSERT_TRUE(entry) << title.toStdString();
        EXPECT_EQ(entry->severity(), kLogEntrySeverityWarning) << title.toStdString();
        EXPECT_TRUE(entry->details().contains("not signed in")) << entry->details().toStdString();
    }
}

// A downloaded report whose title is of megabytes is kept with its product, the
// name cut to its start; the run tells it in one line of the step's entry.
TEST_F(ServiceDownloadTest, ATitleOfMegabytesIsKeptCutAndToldInOneLine) {
    Maker maker;
    useService(maker);
    const QString title = QStringLiteral("Sky Atlas ") + QString(10'000'000, u'x');
    QString text = Maker::reportText(1);
    ASSERT_TRUE(text.contains("\tProduct 1\t"));
    text.replace("\tProduct 1\t", "\t" + title + "\t");
    maker.addReport(100, Maker::reportFileName(1), "Daily", text);
    const QJsonObject report{{"id", 100},
                             {"file_name", Maker::reportFileName(1)},
                             {"updated_at", Maker::kFirstUpdate + 100},
                             {"report_type", "Daily"}};
    maker.http().setHandler("GET", "/api/reports/index", [report](const FakeHttpService::Request&) { return listing({report}); });
    Download download(folder("Data.tarvek"), maker);
    download.run();

    QStringList entries;
    for (const auto& entry : download.manager->messageLog()->entries())
        entries << entry->severity() + " | " + entry->title() + " | " + entry->details();
    const QString expected = kLogEntrySeverityWarning + " | " + DownloadReportsAndPaymentsStep::kTitle +
                             QStringLiteral(
                                 " | A name longer than %1 characters was kept cut to that length: the product "
                                 "name \"Sky Atlas xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\" (10000010 characters).")
                                 .arg(outside_names::kLongest);
    EXPECT_TRUE(entries.contains(expected)) << entries.join('\n').left(3000).toStdString();

    QStringList names;
    on(download.root, [&] {
        for (const auto& product : all<>(tvk_findInContext<TVKProduct>(download.root, QString(), {}))) names << product->name();
    });
    names.sort();
    EXPECT_EQ(names, QStringList({"Product 0", "Product 2", title.left(outside_names::kLongest) + "… (10000010 characters)"}));
    EXPECT_TRUE(storeLines(download.root).contains("TVKReport 1"));
}

// Vendor names past the bound in the listing, one of megabytes: each vendor is
// stored with its name cut to its start, told in one line as the reports' names
// are, and its reports and payments arrive; nothing is said to be left out.
TEST_F(ServiceDownloadTest, VendorNamesPastTheBoundAreKeptCutAndToldInOneLine) {
    Maker maker;
    useService(maker);
    // A pair of surrogates across the cut: neither half is kept.
    const QString near = QString(outside_names::kLongest - 1, u'n') + QStringLiteral("\U0001F600 Co");
    const QString huge = QStringLiteral("Big \u00e9 ") + QString(3'000'000, u'b');
    const QJsonObject report{
        {"id", 1}, {"file_name", Maker::reportFileName(1)}, {"updated_at", Maker::kFirstUpdate + 100}, {"report_type", "Daily"}};
    const QJsonObject payment{{"id", 5}, {"amount", "3"}, {"payment_currency_code", "USD"}, {"created_at", Maker::kFirstUpdate}};
    maker.http().setHandler("GET", "/api/reports/index", [&](const FakeHttpService::Request&) {
        const QJsonObject first{{"name", near}, {"payments", QJsonArray()}, {"reports", QJsonArray{report}}};
        const QJsonObject second{{"name", huge}, {"payments", QJsonArray{payment}}, {"reports", QJsonArray()}};
        const QJsonObject vendors{{Maker::kVendorId, first}, {"80099999", second}};
        return FakeHttpService::Answer(
            200, QJsonDocument(QJsonObject{{"success", true}, {"accounts", QJsonObject{{Maker::kAccountUuid, vendors}}}})
                     .toJson(QJsonDocument::Compact));
    });
    Download download(folder("Data.tarvek"), maker);
    download.run();

    QStringList names;
    on(download.root, [&] {
        for (const auto& vendor : all<>(tvk_findInContext<TVKVendor>(download.root, QString(), {}))) names << vendor->name();
    });
    names.sort();
    EXPECT_EQ(names,
              QStringList({huge.left(outside_names::kLongest) + QStringLiteral("… (%1 characters)").arg(huge.size()),
                           near.left(outside_names::kLongest - 1) + QStringLiteral("… (%1 characters)").arg(near.size())}));
    const QStringList lines = storeLines(download.root);
    EXPECT_TRUE(lines.contains("TVKReport 1")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("TVKPayment 1"));

    QStringList details;
    for (const auto& entry : download.manager->messageLog()->entries()) details << entry->details();
    const QString all = details.join('\n');
    EXPECT_FALSE(all.contains("left out")) << all.left(3000).toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("2 names longer than %1 characters were kept cut to that length: the vendor name \"")
                                 .arg(outside_names::kLongest)))
        << all.left(3000).toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("(%1 characters)").arg(huge.size())));
    EXPECT_LT(all.size(), 3000);
}

// A listed name too long for a file: the report is stored under a shortened name
// that still reads as its kind, vendor and date, and no download request is left.
TEST_F(ServiceDownloadTest, AReportNameTooLongForAFileIsStoredUnderAShorterOne) {
    Maker maker;
    useService(maker);
    const QString name = Maker::reportFileName(1).replace(".txt", "_" + QString(300, u'x') + ".txt");
    const QJsonObject report{{"id", 1}, {"file_name", name}, {"updated_at", Maker::kFirstUpdate + 100}, {"report_type", "Daily"}};
    maker.http().setHandler("GET", "/api/reports/index", [report](const FakeHttpService::Request&) { return listing({report}); });
    Download download(folder("Data.tarvek"), maker);
    download.run();
    EXPECT_EQ(maker.downloadsOf(1), 1);
    const QStringList lines = storeLines(download.root);
    EXPECT_TRUE(lines.contains("TVKReport 1")) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("TVKReportDownloadRequest 0"));
    const QStringList stored = QDir(folder("Data.tarvek") + "/Reports/" + Maker::kAccountUuid).entryList(QDir::Files);
    ASSERT_EQ(stored.size(), 1) << stored.join(", ").toStdString();
    EXPECT_LE(stored.first().toUtf8().size(), 255);
    EXPECT_TRUE(stored.first().startsWith(Maker::reportFileName(1).chopped(4))) << stored.first().toStdString();
    EXPECT_TRUE(stored.first().endsWith(".txt"));
}

TEST(DownloadCurrenciesStepTest, RatesAreAskedForOnlyWhenTheNewestIsMoreThanSixHoursOld) {
    const Date now = Date::fromUnixSeconds(1400000000);
    EXPECT_TRUE(DownloadCurrenciesStep::updateNeededForDate(Date(), now));
    EXPECT_TRUE(DownloadCurrenciesStep::updateNeededForDate(now.addingSeconds(-6 * kHour - 1), now));
    EXPECT_FALSE(DownloadCurrenciesStep::updateNeededForDate(now.addingSeconds(-6 * kHour), now));
    EXPECT_FALSE(DownloadCurrenciesStep::updateNeededForDate(now.addingSeconds(kHour), now));
}

TEST(DownloadReportsStepTest, OneReportPerIdentityTheLaterWinning) {
    const auto report = [](qint64 id, const QString& name, double updated) {
        return TVKReportMetadata::metadataForRequestData(
            {{"id", id}, {"file_name", name}, {"updated_at", updated}, {"report_type", "Sales"}}, "uuid", "v");
    };
    const auto listed = report(1, "a", 10);
    const auto stored = report(1, "a", 20);  // the same report: the update time does not count
    const auto other = report(2, "a", 10);
    const auto unique = DownloadReportsAndPaymentsStep::withoutDuplicates({listed, other, stored});
    ASSERT_EQ(unique.size(), 2);
    EXPECT_EQ(unique[0], stored);
    EXPECT_EQ(unique[1], other);
    // The later date wins only when strictly later.
    const Date t = Date::fromUnixSeconds(100);
    EXPECT_EQ(DownloadReportsAndPaymentsStep::laterOfDate(Date(), 100), t);
    EXPECT_EQ(DownloadReportsAndPaymentsStep::laterOfDate(t, 50), t);
    EXPECT_EQ(DownloadReportsAndPaymentsStep::laterOfDate(t, 150), Date::fromUnixSeconds(150));
}

// Past its share a run keeps the reports of the earliest update times (those
// without one first, a stored request whatever the share), and an account's date
// stops short of the earliest one left out.
TEST(DownloadReportsStepTest, ARunKeepsItsShareOfTheEarliestReports) {
    using Step = DownloadReportsAndPaymentsStep;
    const auto report = [](qint64 id, std::optional<double> updated, const QString& uuid = "uuid") {
        QVariantMap entry{{"id", id}, {"file_name", QStringLiteral("r%1").arg(id)}, {"report_type", "Sales"}};
        if (updated) entry.insert("updated_at", *updated);
        return TVKReportMetadata::metadataForRequestData(entry, uuid, "v");
    };
    Step::UniqueReports unique(3);
    const auto r1 = report(1, 50), r2 = report(2, 40), r3 = report(3, 30), r4 = report(4, std::nullopt),
               r5 = report(5, 60, "other"), r6 = report(6, 45), again = report(3, 35), stored = report(7, 99);
    for (const auto& r : {r1, r2, r3, r4, r5, r6, again}) unique.add(r);
    unique.add(stored, false);
    // r1 (50) and r6 (45) went when earlier ones came; r5 (60) never got in.
    EXPECT_EQ(unique.list(), (Step::ReportList{r2, again, r4, stored}));
    EXPECT_EQ(unique.leftOut(), 3);
    EXPECT_EQ(unique.earliestLeftOut().value("uuid"), Date::fromUnixSeconds(45));
    EXPECT_EQ(unique.earliestLeftOut().value("other"), Date::fromUnixSeconds(60));
    // A report without an update time left out holds its account's date.
    Step::UniqueReports none(1);
    none.add(report(1, std::nullopt));
    none.add(report(2, std::nullopt));
    EXPECT_TRUE(none.earliestLeftOut().contains("uuid"));
    EXPECT_TRUE(none.earliestLeftOut().value("uuid").isNull());

    const Date t = Date::fromUnixSeconds(100);
    EXPECT_EQ(Step::cappedReportDate(t, Date()), t);
    EXPECT_EQ(Step::cappedReportDate(t, Date::fromUnixSeconds(150)), t);
    EXPECT_NEAR(Step::cappedReportDate(t, t).unixSeconds(), 99.999, 1e-6);
}

}  // namespace

namespace {

// The one-time repair of rates without a currency identifier is recorded only once
// the repaired rows are in the store: a store that refuses them leaves it to run again.
class RateRepairTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    platform::UserDefaults defaults{dir.filePath("defaults")};
    std::shared_ptr<TVKDocument> document;

    QString folder() const { return dir.filePath("Data.tarvek"); }
    void open() {
        document = std::make_shared<TVKDocument>(folder());
        ASSERT_TRUE(document->managedObjectContext());
    }
    void close(bool saves = true) {
        EXPECT_EQ(document->canTerminate(), saves);
        document.reset();
        QTest::qWait(20);
    }
    void sql(const char* statement) {
        close();
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(QDir(folder()).filePath("Tarvek.storedata")).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
        open();
    }
    qint64 withoutIdentifier() {
        const auto root = document->managedObjectContext();
        return on(root, [&] {
            const auto found = tvk_findInContext<TVKCurrencyExchangeRate>(root, QStringLiteral("currencyIdentifier == null"), {});
            return found ? qint64(found->size()) : -1;
        });
    }
    void runStep() {
        auto manager = ImportManager::managerForDocument(document, ImportStepFactory());
        auto step = ImportStep::stepWithDocument<DownloadCurrenciesStep>(document);
        step->setUserDefaults(&defaults);
        manager->addStep(step);
        manager->startImport();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->downloadInProgress(); }, 10000));
        QTest::qWait(50);
    }
};

TEST_F(RateRepairTest, TheRepairIsRecordedOnlyOnceItsRowsAreStored) {
    open();  // the seed's rates
    sql("UPDATE TVKCurrencyExchangeRate SET currencyIdentifier = NULL WHERE currencyCode IN ('EUR', 'GBP')");
    const qint64 broken = withoutIdentifier();
    ASSERT_GT(broken, 0);

    sql("CREATE TRIGGER refuse BEFORE UPDATE ON TVKCurrencyExchangeRate BEGIN SELECT RAISE(ABORT, 'refused'); END");
    runStep();
    EXPECT_FALSE(defaults.boolForKey(DownloadCurrenciesStep::kIdentifiersFixedKey));
    close(/*saves=*/false);  // the store still refuses them
    open();
    EXPECT_EQ(withoutIdentifier(), broken);

    sql("DROP TRIGGER refuse");
    runStep();
    EXPECT_TRUE(defaults.boolForKey(DownloadCurrenciesStep::kIdentifiersFixedKey));
    close();
    open();
    EXPECT_EQ(withoutIdentifier(), 0);

    // Done once: rows without an identifier later are left alone.
    sql("UPDATE TVKCurrencyExchangeRate SET currencyIdentifier = NULL WHERE currencyCode = 'EUR'");
    const qint64 later = withoutIdentifier();
    runStep();
    close();
    open();
    EXPECT_EQ(withoutIdentifier(), later);
}

}  // namespace
