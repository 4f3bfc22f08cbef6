/*
 * Runs the sales summary download as one page of a scraper's sequence. process() reads the vendor
 * ids from the store, copies the login data into a Run and hands that to a background queue, which
 * works through the report types, and within each through its dates, one request at a time. The
 * steps return a bool, where false ends the whole run and true goes on to the next date or type.
 * The worker reports progress, errors and the change of page through blocks on the main thread. An
 * account without vendor ids is first sent on to AgreementUpdateIntroPage, and counts as an error
 * only if this page then still finds none.
 */
#include "common/web_portal/auto_ingest_page.h"

#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/framework/utilities/dates/calendar_extensions.h"
#include "common/framework/utilities/dates/date_text.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_report.h"
#include "common/model/tvk_vendor.h"
#include "common/web_portal/connect_web_scraper.h"
#include "common/web_portal/login_pages.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/net/http_request.h"
#include "platform/store/managed_object_context.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// The yearly list stops here: 2008 is the oldest year asked for.
const QDate kFirstYearlyDate(2008, 1, 1);

// The day is taken in Pacific time, not the computer's zone, because the report dates follow it.
// At 05:00 UTC on 2 March it is still 21:00 on 1 March there, so "today" is 1 March.
QDate pacificToday(const platform::Date& now) {
    return QDateTime::fromMSecsSinceEpoch(qint64(now.unixMilliseconds()), QTimeZone("America/Los_Angeles")).date();
}

// A name with a slash or a backslash does not match, and neither does an empty one. "." and ".."
// are made of permitted characters, so they are ruled out by hand.
bool isSafeBaseName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.\\-]+$"));
    return pattern.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

// Drops one ending, in lower case only: "S_D_1.txt.gz" becomes "S_D_1.txt".
QString withoutGz(const QString& name) { return name.endsWith(QLatin1String(".gz")) ? name.chopped(3) : name; }

}  // namespace

// The order here is the order of download. The same strings go out as DATETYPE, are stored as a
// stub's type and are searched for in the store, so a changed spelling would no longer find the
// reports already stored.
QStringList AutoIngestPage::reportTypes() {
    return {QStringLiteral("Daily"), QStringLiteral("Weekly"), QStringLiteral("Monthly"), QStringLiteral("Yearly")};
}

QString AutoIngestPage::prefixForType(const QString& type) {
    if (type == QLatin1String("Daily")) return QStringLiteral("S_D");
    if (type == QLatin1String("Weekly")) return QStringLiteral("S_W");
    if (type == QLatin1String("Monthly")) return QStringLiteral("S_M");
    if (type == QLatin1String("Yearly")) return QStringLiteral("S_Y");
    return QString();
}

// Used both for the date sent to the endpoint and for the stored end dates it is compared with, so
// the two always match in form. March 2024 is "202403" for Monthly; daily and weekly dates are
// written like "20240301".
QString AutoIngestPage::dateFormatForReportType(const QString& type) {
    if (type == QLatin1String("Monthly")) return QStringLiteral("yyyyMM");
    if (type == QLatin1String("Yearly")) return QStringLiteral("yyyy");
    return QStringLiteral("yyyyMMdd");
}

QList<AutoIngestPage::ReportDetail> AutoIngestPage::reportDetailsToDownloadForReportType(const QString& type,
                                                                                         const QDate& today) {
    QList<ReportDetail> details;
    const QString format = dateFormatForReportType(type);
    // The newest "recent" entries get keepTrying: their report may still appear, so a "no reports"
    // answer for them must not be made final with a stub.
    auto add = [&](const QDate& date, int index, int recent) { details.append({date.toString(format), index < recent}); };
    if (type == QLatin1String("Daily")) {
        // Starts at yesterday. On 15 March the dates run from 14 March back to 1 March, and 14 and
        // 13 March keep trying.
        for (int i = 0; i < 14; ++i) add(today.addDays(-1 - i), i, 2);
    } else if (type == QLatin1String("Weekly")) {
        // Qt numbers Monday 1 to Sunday 7, and the remainder turns Sunday into 0. On Wednesday 13
        // March 2024 this goes back 3 days to 10 March; on a Sunday it stays on that day.
        const QDate sunday = today.addDays(-(today.dayOfWeek() % 7));
        for (int i = 0; i < 13; ++i) add(sunday.addDays(-7 * i), i, 1);
    } else if (type == QLatin1String("Monthly")) {
        // Starts at the month before the current one. In January 2024 that is December 2023, and
        // the twelve entries go back to January 2023.
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
        for (int i = 0; i < 12; ++i) add(first.addMonths(-i), i, 1);
    } else if (type == QLatin1String("Yearly")) {
        // The 1000 is only an upper bound; the first date before 2008 ends the loop. In 2024 it
        // gives 2023 back to 2008, 16 entries.
        for (int i = 0; i < 1000; ++i) {
            const QDate date(today.year() - 1 - i, 1, 1);
            if (date < kFirstYearlyDate) break;
            add(date, i, 1);
        }
    }
    return details;
}

// The reverse of dateFormatForReportType. Text that is no date gives an invalid QDate, for years
// too: toInt then returns 0, and QDate has no year 0. addStub relies on this.
QDate AutoIngestPage::dateForDateString(const QString& type, const QString& dateString) {
    if (type == QLatin1String("Yearly")) return QDate(dateString.toInt(), 1, 1);
    if (type == QLatin1String("Monthly")) return QDate::fromString(dateString + QStringLiteral("01"), QStringLiteral("yyyyMMdd"));
    return QDate::fromString(dateString, QStringLiteral("yyyyMMdd"));
}

QString AutoIngestPage::fileNameForReply(const QString& type, const QString& vendorId, const QString& dateString,
                                         const QString& filenameHeader, const QString& suggestedName) {
    const QString prefix = prefixForType(type);
    // The header is tried before the suggested name. A name that fails a check is passed over
    // whole, not repaired. For vendor 80000001 and a daily report of 1 March 2024 the last resort
    // is "S_D_80000001_20240301.txt".
    for (const QString& offered : {filenameHeader, suggestedName}) {
        const QString name = withoutGz(offered);
        if (name.startsWith(prefix) && isSafeBaseName(name)) return name;
    }
    return QStringLiteral("%1_%2_%3.txt").arg(prefix, vendorId, dateString);
}

QByteArray AutoIngestPage::requestBody(const QString& userName, const QString& password, const QString& vendorId,
                                       const QString& type, const QString& dateString) {
    // Each value is encoded by itself, so a "&" or "=" in a password cannot start a new field:
    // "a&b=c" is sent as "a%26b%3Dc".
    auto encode = [](const QString& text) { return text.toUtf8().toPercentEncoding(); };
    return "USERNAME=" + encode(userName) + "&PASSWORD=" + encode(password) + "&VNDNUMBER=" + encode(vendorId) +
           "&TYPEOFREPORT=Sales&DATETYPE=" + encode(type) + "&REPORTTYPE=Summary&REPORTDATE=" + encode(dateString);
}

QString AutoIngestPage::vendorIdHelpText(const QString& portalHost, const QString& supportSentence) {
    return QStringLiteral(
               "You can enter a vendor id by right clicking on an account and choosing 'Manage Accounts'. "
               "The vendor id is shown in the upper left of the sales and trends page of %1. "
               "It is usually an 8 digit number starting with an '8'. %2")
        .arg(portalHost, supportSentence);
}

// --- The run ---

void AutoIngestPage::process() {
    ConnectWebScraper* s = connectScraper();
    const auto& context = mainContext();
    QStringList vendorIds;
    if (context) {
        // Store objects are used only inside this block; just the id strings leave it. An account
        // that no longer exists leaves the list empty.
        context->performAndWait([&] {
            auto account = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(s->account()));
            if (!account) return;
            for (const auto& vendor : account->vendors())
                if (!vendor->appleIdentifier().isEmpty()) vendorIds << vendor->appleIdentifier();
        });
    }
    // Set when this page found no vendor ids before. Still none now means that the detour did not
    // help, so the run ends with an explanation instead of going round again.
    if (s->isVendorDownload) {
        if (vendorIds.isEmpty()) {
            s->addError(platform::Error(),
                        QStringLiteral("Tarvek could not retrieve the vendor list and could not download any reports. %1")
                            .arg(vendorIdHelpText(
                                s->settings().reportingSiteAddress.host(),
                                s->settings().supportSentence(QStringLiteral("Please contact %1 if this does not work.")))));
            return;
        }
        s->isVendorDownload = false;
    }
    if (vendorIds.isEmpty()) {
        s->isVendorDownload = true;
        s->setCurrentPageAndContinue(std::make_shared<AgreementUpdateIntroPage>(s));
        return;
    }
    // Holds values, so the worker need not read the login from the scraper. Only the first vendor
    // id is downloaded.
    Run run{s->userName(), s->password(), vendorIds.first(), s->account()};
    auto self = std::static_pointer_cast<AutoIngestPage>(shared_from_this());
    // self keeps the page alive while the worker runs. busy is not used in the body; it is
    // captured so that it lasts exactly as long as the job.
    platform::ConcurrentQueue::global().async([self, run, busy = link()->backgroundWork()] {
        for (const QString& type : reportTypes())
            if (!self->downloadReportsForType(type, run)) return;
        WebScraper* s = self->scraper();
        self->link()->onMainThread(
            [self, s] {
                // The run may be halted after the worker's last check and before this block runs,
                // so both flags are asked again before the next page is set.
                if (self->progressHalted() || s->progressHalted()) return;
                s->setCurrentPageAndContinue(std::make_shared<AgreementUpdateIntroPage>(s));
            },
            false);
    });
}

QList<AutoIngestPage::ReportDetail> AutoIngestPage::reportDetailsToDownloadForReportType(const QString& type, const Run& run) {
    QList<ReportDetail> details = reportDetailsToDownloadForReportType(type, pacificToday(link()->settings().now()));
    // A forced download asks for every date again, and without a store there is nothing to compare
    // with.
    if (link()->settings().forceReportRedownload || !mainContext()) return details;
    const QString format = dateFormatForReportType(type);
    const auto& context = mainContext();
    context->performAndWait([&] {
        const auto found =
            tvk_findInContext(TVKReport::tvk_entityName(), context, QStringList(),
                              {platform::store::SortDescriptor{QStringLiteral("endDate"), false}},
                              QStringLiteral("connectAccount == %@ AND type == %@"), {QVariant::fromValue(run.accountId), type});
        if (!found) return;
        const auto reports = tvk_typed<TVKReport>(*found);
        // Taken before the loop because details shrinks inside it. At most as many stored reports
        // are looked at as there were dates, the newest first: 14 for Daily.
        const qsizetype limit = details.size();
        for (qsizetype i = 0; i < reports.size() && i < limit; ++i) {
            // Compared as text in the type's own format, so a monthly report ending on 31 March
            // gives "202403". A stub matches as well, which is what keeps its date from being
            // asked for again. Read in a zone west of Pacific, a stub's midnight would fall on the
            // day before.
            const QString stored = kxf_toStringWithFormat(reports.at(i)->endDate(), format, tvk_pacificUSTimeZone());
            details.removeIf([&](const ReportDetail& detail) { return detail.dateString == stored; });
        }
    });
    return details;
}

bool AutoIngestPage::downloadReportsForType(const QString& type, const Run& run) {
    if (progressHalted()) return false;
    const QList<ReportDetail> details = reportDetailsToDownloadForReportType(type, run);
    if (details.isEmpty()) return true;
    WebScraper* s = scraper();
    // Made only once there is something to fetch, and shared by all dates of the type.
    auto helper = ReportImportHelper::helperForAccountWithId(run.accountId, mainContext(), link()->dataFolder());
    const qsizetype count = details.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (progressHalted()) return false;
        const int number = int(i) + 1;
        const QString lower = type.toLower();
        link()->onMainThread(
            [s, number, count, lower] {
                // With one or two dates the message stays "Updating daily reports" and the bar is
                // left alone; with 14 it reads "Downloading report 3 of 14 daily reports...".
                if (count > 2) s->updateProgressCurrentValue(number, double(count));
                s->updateProgressMessage(
                    count < 3 ? QStringLiteral("Updating %1 reports").arg(lower)
                              : QStringLiteral("Downloading report %1 of %2 %3 reports...").arg(number).arg(count).arg(lower));
            },
            false);
        // A date that need not be tried again is one that may get a stub.
        if (!downloadReportForDateString(details[i].dateString, type, run, !details[i].keepTrying, *helper)) return false;
    }
    return true;
}

bool AutoIngestPage::downloadReportForDateString(const QString& dateString, const QString& type, const Run& run,
                                                 bool canCreateStub, ReportImportHelper& helper) {
    WebScraper* s = scraper();
    PortalRequest request;
    request.url = link()->settings().autoIngestionAddress;
    request.method = "POST";
    request.timeout = link()->settings().requestTimeout;
    request.setHeader("User-Agent", "java/1.6.0_26");
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = requestBody(run.userName, run.password, run.vendorId, type, dateString);
    // The endpoint gets the credentials in the body: never without TLS, but to a loopback host.
    QString problem;
    PortalResponse response;
    // A refused address becomes an ordinary response error, so it ends the run the same way as a
    // network failure, and the body with the password is not sent.
    if (!platform::net::acceptsSecureUrl(request.url, &problem))
        response.error = platform::Error::make(kURLErrorDomain, -1022, problem);
    else response = link()->send(request, false);
    if (response.error) {
        qInfo().noquote() << QStringLiteral("Failed to download report of type: %1 for date: %2").arg(type, dateString);
        const platform::Error error = response.error;
        link()->onMainThread([s, error] { s->requestFailedWithError(error); }, false);
        return false;
    }
    // The endpoint's own refusals come in this header on a reply without a transport error, so it
    // has to be checked before the body is taken for a report.
    if (response.hasHeader("Errormsg"))
        return handleErrorMessage(QString::fromUtf8(response.header("Errormsg")), dateString, type, run, canCreateStub, helper);
    const QString fileName = fileNameForReply(type, run.vendorId, dateString, QString::fromUtf8(response.header("Filename")),
                                              response.suggestedFileName);
    platform::Error error;
    // Null means failure here. Empty text that is not null goes on to the import.
    const QString text = portal_post::decodedText(response, &error);
    if (progressHalted()) return false;
    // A report that cannot be unpacked or read (past the import's size, say) is
    // the run's failure, not an empty report.
    if (text.isNull()) {
        qInfo().noquote() << QStringLiteral("Failed to read report of type: %1 for date: %2").arg(type, dateString);
        link()->onMainThread([s, error] { s->requestFailedWithError(error); }, false);
        return false;
    }
    helper.importReport(text, type, fileName);
    return true;
}

bool AutoIngestPage::handleErrorMessage(const QString& message, const QString& dateString, const QString& type, const Run& run,
                                        bool canCreateStub, ReportImportHelper& helper) {
    WebScraper* s = scraper();
    // Each further request would use the same vendor id and be refused too, so this is the one
    // message that ends the run.
    if (message.contains(QLatin1String("valid vendor number"))) {
        const QString vendor = run.vendorId;
        link()->onMainThread(
            [s, vendor] {
                s->addError(platform::Error(),
                            QStringLiteral("Invalid vendor id: %1. %2")
                                .arg(vendor, vendorIdHelpText(s->settings().reportingSiteAddress.host(),
                                                              s->settings().supportSentence(
                                                                  QStringLiteral("Please contact %1 if this does not work.")))));
            },
            false);
        return false;
    }
    if (message.contains(QLatin1String("There are no reports available to download for this selection"))) {
        // In a daily run on 15 March, 12 March gets a stub, while 14 March is left open and asked
        // for again in the next run.
        if (canCreateStub) addStub(type, dateString, helper);
        return true;
    }
    // Other messages concern this date only: they are logged, nothing is stored, and the next date
    // follows.
    qInfo().noquote() << QStringLiteral("Download error: %1 reportType: %2 reportDate: %3 vendorId: %4")
                             .arg(message, type, dateString, run.vendorId);
    return true;
}

bool AutoIngestPage::addStub(const QString& type, const QString& dateString, ReportImportHelper& helper) {
    const QDate day = dateForDateString(type, dateString);
    if (!day.isValid()) return false;
    // Midnight in Pacific time, the zone in which stored end dates are read back, so the stub
    // gives the same date string again.
    const platform::Date date = platform::Date::fromUnixMilliseconds(
        double(QDateTime(day, QTime(0, 0), QTimeZone("America/Los_Angeles")).toMSecsSinceEpoch()));
    const auto& context = helper.context();
    const auto accountId = helper.accountId();
    bool saved = false;
    context->performAndWait([&] {
        // The account is fetched again by its id, in the context the new report is inserted into.
        auto account = std::dynamic_pointer_cast<TVKConnectAccount>(context->existingObjectWithId(accountId));
        if (!account) return;
        auto report = tvk_insertIntoContext<TVKReport>(context);
        report->setType(type);
        report->setStartDate(date);
        report->setEndDate(date);
        report->setStartDateString(dateString);
        report->setEndDateString(dateString);
        report->setIsStub(true);
        report->setConnectAccount(account);
        saved = tvk_saveWithParent(context);
    });
    return saved;
}
