/*
 * Walks the portal's earnings tab backwards in time and imports the monthly reports the store
 * lacks. process() is a state machine driven by page loads: its flags mark what has been done, and
 * the scripts it runs press buttons that cause the next load. For a month with reports the listed
 * names are compared with the stored ones, the missing files are fetched on a queue, and the main
 * thread then moves to earlier months. A page with nothing missing ends the walk, after which the
 * next vendor or the agreement pages follow.
 */
#include "common/web_portal/monthly_financial_report_page.h"

#include "common/download_import/steps_reports/report_file_naming_strategy.h"
#include "common/download_import/steps_reports/report_import_helper.h"
#include "common/model/entities/entity_classes.h"
#include "common/model/managed_object_extensions.h"
#include "common/model/report_types.h"
#include "common/model/tvk_report.h"
#include "common/web_portal/connect_web_scraper.h"
#include "common/web_portal/login_pages.h"
#include "platform/foundation/dispatch_queue.h"
#include "platform/net/http_request.h"
#include "platform/store/managed_object_context.h"

#include <QRegularExpression>
#include <QSet>

// Records are separated by tabs and fields by commas: "a,b,c", a tab and "d,e,f" give two reports.
// A record with fewer than three fields is dropped.
QList<MonthlyFinancialReportPage::ListedReport> MonthlyFinancialReportPage::parseReportList(const QString& list) {
    QList<ListedReport> reports;
    const QStringList records = list.split(u'\t', Qt::SkipEmptyParts);
    // The script's answer for an empty page has three fields too, so without this test it would be
    // taken for a report.
    if (!records.isEmpty() && records.first().split(u',').value(1).contains(QLatin1String("There are no reports")))
        return reports;
    for (const QString& record : records) {
        const QStringList fields = record.split(u',');
        if (fields.size() < 3) continue;
        reports.append({fields[0].trimmed(), fields[1].trimmed(), fields[2].trimmed()});
    }
    return reports;
}

// Months count from 0 to 11 and the year is the value of the page's year list. Month 1 of year 4
// becomes -2, then 10 of year 3; month 1 of year 0 has nothing before it and gives done.
MonthlyFinancialReportPage::MonthStep MonthlyFinancialReportPage::earlierMonths(long month, long year) {
    month -= 3;
    if (month < 0) {
        if (year == 0) return {true, 0, 0};
        month += 12;
        year -= 1;
    }
    return {false, month, year};
}

// Cuts the part that identifies a report out of a stored file name: 80012345_0312_US.txt gives
// 0312_US. The result must have the same form as the name built in
// downloadMonthlyFinancialReports(), or stored reports would be fetched again.
QString MonthlyFinancialReportPage::storedReportKey(const QString& fileName) {
    static const QRegularExpression pattern(QStringLiteral("\\d+_(\\d{4}_\\w{2})\\.txt"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The tab, the commas and the text for an empty page are what parseReportList() expects, so both
// must change together.
QString MonthlyFinancialReportPage::reportListScript() {
    // One record per report button: the row's first cell (the month), its
    // second (the region) and the button's name (the report's identifier).
    return QStringLiteral(R"JS(
(function() {
  var rows = $$('td > input').map(function(button) {
    var cells = $A(button.up('tr').getElementsByTagName('td'));
    return [cells[0].textContent.trim(), cells[1].textContent.trim(), button.name].join(',');
  });
  return rows.length ? rows.join('\t') : ',There are no reports,';
})()
)JS");
}

// An absolute action is used as it stands. A relative one is resolved against the portal, so "/c"
// becomes the path /c on the portal's host.
QUrl MonthlyFinancialReportPage::downloadAddress(const QString& action, const QUrl& portal) {
    if (action.contains(QLatin1String("https://")) || action.startsWith(QLatin1String("http://"))) return QUrl(action);
    QUrl base = portal;
    // Loopback pages (the tests') have no TLS.
    if (!platform::net::isLoopbackHost(base.host())) base.setScheme(QStringLiteral("https"));
    return base.resolved(QUrl(action));
}

bool MonthlyFinancialReportPage::isMonthlyFinancialReportPage() {
    WebScraper* s = scraper();
    return s->pageContainsText(QStringLiteral("Summary")) && s->pageContainsText(QStringLiteral("Earnings")) &&
           s->pageContainsText(QStringLiteral("Owed")) && s->pageContainsText(QStringLiteral("Payments"));
}

void MonthlyFinancialReportPage::process() {
    ConnectWebScraper* s = connectScraper();
    // Clearing the relogin flag gives HomePage its one attempt back after this new sign-in.
    if (hasSessionExpired()) {
        s->triedToRelogin = false;
        s->setCurrentPageAndContinue(std::make_shared<LoginPage>(s));
        return;
    }
    if (s->progressHalted()) return;
    if (!isMonthlyFinancialReportPage()) {
        s->presentWrongPageErrorToUserForPage(QStringLiteral("Monthly Financial Report"));
        return;
    }
    // This step and the next each act once and return; the load they cause comes back to
    // process(), which finds the flag set and moves on.
    if (!m_switchedToEarningsTab) {
        m_switchedToEarningsTab = true;
        s->runBoolScript(QStringLiteral("var b=$('Earnings'); setTimeout(function(){b.click();},0); true"));
        return;
    }
    if (!m_currentMonthHasBeenReselected) {
        m_currentMonthHasBeenReselected = true;
        loadOrReselectMonth(false);
        return;
    }
    const int reports = numberOfMonthlyReports();
    if (s->progressHalted()) return;
    // One empty page is treated as a gap, and earlier months are tried. A second empty page in a
    // row falls through to the vendors.
    if (reports == 0 && !m_hasCheckedForGapInMonths) {
        m_hasCheckedForGapInMonths = true;
        loadOrReselectMonth(true);
        return;
    }
    if (reports > 0 && !m_hasDownloadedMonthlyFinancialReports) {
        // Finding reports ends the gap, so a later empty page may again be stepped over.
        m_hasCheckedForGapInMonths = false;
        downloadMonthlyFinancialReports();
        return;
    }
    if (hasMoreVendors()) {
        // The next vendor's reports have not been looked at yet, so the download branch must be
        // open again.
        m_hasDownloadedMonthlyFinancialReports = false;
        switchToNextVendor();
        return;
    }
    if (s->progressHalted()) return;
    // The way home leads through the agreement pages once more, this time without their warnings.
    s->setCurrentPageAndContinueTo(std::make_shared<AgreementUpdateIntroPage>(s, true), s->settings().connectPortalAddress);
}

// Zero also stands for a failed script, so process() asks progressHalted() before it acts on the
// number.
int MonthlyFinancialReportPage::numberOfMonthlyReports() {
    platform::Error error;
    const std::optional<QVariant> value = scraper()->safelyRunScript(QStringLiteral("$$('td > input').size()"), &error);
    if (!value) {
        scraper()->addScriptingError(error);
        return 0;
    }
    return value->toInt();
}

// Presses the page's show button, either for the months already selected or for those three
// earlier. The first select holds the month and the last one the year.
void MonthlyFinancialReportPage::loadOrReselectMonth(bool earlier) {
    WebScraper* s = scraper();
    platform::Error error;
    const std::optional<QVariant> names = s->safelyRunScript(
        QStringLiteral("$$('.middle > .label > select').map( function(el){ return el.name; } ).join('\\t');"), &error);
    if (!names) {
        s->addScriptingError(error);
        return;
    }
    const QStringList selects = names->toString().split(u'\t', Qt::SkipEmptyParts);
    // The names go back into scripts: only plain names are used.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.:\\-]+$"));
    if (selects.isEmpty() || !plain.match(selects.first()).hasMatch() || !plain.match(selects.last()).hasMatch()) {
        s->presentWrongPageErrorToUserForPage(QStringLiteral("Monthly Financial Report"));
        return;
    }
    const QString monthName = selects.first(), yearName = selects.last();
    const std::optional<QVariant> month =
        s->safelyRunScript(QStringLiteral("parseInt($$('[name=%1]')[0].value)").arg(monthName), &error);
    // Skipped when the month could not be read, so the error reported is that of the first
    // failure.
    const std::optional<QVariant> year =
        month ? s->safelyRunScript(QStringLiteral("parseInt($$('[name=%1]')[0].value)").arg(yearName), &error) : std::nullopt;
    if (!month || !year) {
        s->addScriptingError(error);
        return;
    }
    long monthValue = long(month->toDouble()), yearValue = long(year->toDouble());
    if (earlier) {
        const MonthStep step = earlierMonths(monthValue, yearValue);
        // There is nothing earlier to show and so no load will follow; process() has to be called
        // directly.
        if (step.done) {
            monthlyReportsDownloaded();
            return;
        }
        monthValue = step.month;
        yearValue = step.year;
    }
    // The names were checked above and hold no percent sign, so the chained arg() calls fill the
    // four places in order. The click waits for a zero timeout so that the script can return
    // first.
    if (!s->safelyRunScript(QStringLiteral("$$('[name=%1]')[0].value = %2; $$('[name=%3]')[0].value = %4;"
                                           "var b=$$('.show-button > input')[0]; setTimeout(function(){b.click();},0); true")
                                .arg(monthName)
                                .arg(monthValue)
                                .arg(yearName)
                                .arg(yearValue),
                            &error))
        s->addScriptingError(error);
}

// Vendor values count from 0: with three options, 0 and 1 have a successor and 2 has none. A page
// without the list has a single vendor, and the answer is false.
bool MonthlyFinancialReportPage::hasMoreVendors() {
    platform::Error error;
    return scraper()->safelyRunBoolScript(QStringLiteral("$('vendor-id') != undefined && parseInt($('vendor-id').value) < "
                                                         "$A($('vendor-id').options).size() - 1"),
                                          &error);
}

// Relies on the values being consecutive numbers, as hasMoreVendors() does; submitting the form
// brings the load that returns to process().
void MonthlyFinancialReportPage::switchToNextVendor() {
    scraper()->updateProgressMessage(QStringLiteral("Switching to the next vendor..."));
    scraper()->runBoolScript(
        QStringLiteral("$('vendor-id').value = parseInt($('vendor-id').value) + 1; var f=document.forms['mainForm']; "
                       "setTimeout(function(){f.submit();},0); true"));
}

void MonthlyFinancialReportPage::downloadMonthlyFinancialReports() {
    WebScraper* s = scraper();
    platform::Error error;
    const std::optional<QVariant> list = s->safelyRunScript(reportListScript(), &error);
    if (!list) {
        s->addScriptingError(error);
        return;
    }
    const QList<ListedReport> listed = parseReportList(list->toString());
    // Stays empty without a context or when the fetch fails, and then the whole list counts as
    // missing.
    QSet<QString> stored;
    const auto& context = mainContext();
    const auto accountId = connectScraper()->account();
    if (context) {
        context->performAndWait([&] {
            const auto reports = tvk_findInContext<TVKReport>(context, QStringLiteral("type == %@ AND connectAccount == %@"),
                                                              {TVKReportTypeMonthlyFinancial, QVariant::fromValue(accountId)});
            if (!reports) return;
            for (const auto& report : *reports) {
                const QString key = storedReportKey(report->fileName());
                if (!key.isEmpty()) stored.insert(key);
            }
        });
    }
    QList<ListedReport> missing;
    const ReportFileNamingStrategy& naming = ReportFileNamingStrategy::sharedStrategy();
    for (const ListedReport& report : listed) {
        const QString key = naming.fileNameForMonthlyReportWithDateString(report.dateString, report.region, QString(), false);
        if (!stored.contains(key)) missing.append(report);
    }
    // A page whose reports are all stored ends the walk for this vendor; months before it are not
    // looked at.
    if (missing.isEmpty()) {
        monthlyReportsDownloaded();
        return;
    }
    const std::optional<QVariant> action = s->safelyRunScript(QStringLiteral("document.mainForm.action"), &error);
    if (!action) {
        s->addScriptingError(error);
        return;
    }
    doMonthlyReportDownload(missing, downloadAddress(action->toString(), s->settings().connectPortalAddress));
}

// Fetches the reports one after another on the queue and steps to earlier months at the end. That
// step must run on the main thread because it runs scripts in the page.
void MonthlyFinancialReportPage::doMonthlyReportDownload(const QList<ListedReport>& reports, const QUrl& address) {
    auto self = std::static_pointer_cast<MonthlyFinancialReportPage>(shared_from_this());
    // Taken here, on the main thread: the work below never reads the scraper itself.
    WebScraper* s = scraper();
    const auto account = connectScraper()->account();
    platform::ConcurrentQueue::global().async([self, s, account, reports, address, busy = link()->backgroundWork()] {
        const std::shared_ptr<ScraperLink> link = self->link();
        link->onMainThread([s] { s->updateProgressCurrentValue(0, 100); }, true);
        auto helper = ReportImportHelper::helperForAccountWithId(account, self->mainContext(), link->dataFolder());
        for (qsizetype i = 0; i < reports.size(); ++i) {
            if (self->progressHalted()) return;
            // The message puts the last entry first, which reads in order of time when the page
            // lists the newest month at the top.
            const QString first = reports.first().dateString, last = reports.last().dateString;
            link->onMainThread(
                [s, first, last] {
                    s->updateProgressMessage(QStringLiteral("Downloading monthly reports for %1 - %2...").arg(last, first));
                },
                true);
            if (link->settings().verboseLogging)
                qInfo().noquote() << QStringLiteral("Requesting report: '%1'").arg(reports[i].reportIdentifier);
            PortalResponse response;
            // Browsers send an image button as its name with .x and .y and the point clicked, so
            // these two parameters stand for pressing the report's button.
            const QString text = link->postForText(address,
                                                   {{reports[i].reportIdentifier + QStringLiteral(".x"), QStringLiteral("62")},
                                                    {reports[i].reportIdentifier + QStringLiteral(".y"), QStringLiteral("115")}},
                                                   &response);
            // A null text ends the whole job: the remaining reports are not requested and the
            // months are not changed, while reports already imported stay.
            if (text.isNull()) return;
            helper->importReport(text, TVKReportTypeMonthlyFinancial, response.suggestedFileName);
            // Counted after the import, so the first of four reports shows as 1 of 4.
            const double done = double(i + 1), count = double(reports.size());
            link->onMainThread([s, done, count] { s->updateProgressCurrentValue(done, count); }, true);
        }
        link->onMainThread(
            [self] {
                // Asked again here because the run may have been stopped after the loop ended.
                if (!self->progressHalted()) self->loadOrReselectMonth(true);
            },
            false);
    });
}

// With the flag set, process() passes over the download branch and goes to the vendors. It is
// called directly since no page load is on its way.
void MonthlyFinancialReportPage::monthlyReportsDownloaded() {
    m_hasDownloadedMonthlyFinancialReports = true;
    scraper()->continueProcessing();
}
