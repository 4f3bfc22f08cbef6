#include "support/fake_maker_service.h"

#include "tools/report_generator/report_generator.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

using Answer = FakeHttpService::Answer;
using Request = FakeHttpService::Request;

namespace {

Answer json(const QJsonObject& object, int status = 200) {
    return Answer(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool authorized(const Request& request) {
    return request.basicCredentials() == MakerServiceFake::kEmail + u':' + MakerServiceFake::kPassword;
}

Answer refused() { return json({{"success", false}, {"errors", QJsonArray{"not signed in"}}}, 401); }

// The account's date sent under "dates", or 0 without one.
double sentDate(const Request& request, const char* key) {
    return request.param(QStringLiteral("dates[%1][%2]").arg(MakerServiceFake::kAccountUuid, QLatin1String(key)))
        .value_or(QStringLiteral("0"))
        .toDouble();
}

report_generator::Options dayOptions(int n) {
    report_generator::Options options;
    options.products = 3;
    options.countries = 3;
    options.density = 1.0;
    options.vendorId = MakerServiceFake::kVendorId;
    options.firstDay = options.lastDay = QDate(2012, 1, n);
    return options;
}

QJsonObject payment(qint64 id, double createdAt, const QString& amount, const QJsonArray& records) {
    return {{"id", id},
            {"earned_date", "2012-01-31T00:00:00Z"},
            {"paid_on_date", "2012-03-01T08:00:00Z"},
            {"amount", amount},
            {"payment_currency_code", "USD"},
            {"created_at", createdAt},
            {"records", records}};
}

}  // namespace

MakerServiceFake::MakerServiceFake() {
    m_http.setHandler("POST", "/api/users/verify", [](const Request& request) {
        if (request.param("email") != kEmail || request.param("password") != kPassword) return refused();
        return json({{"success", true}, {"credentials", "77,k"}, {"credentials_digest", "dg"}});
    });
    m_http.setHandler("GET", "/api/connect_accounts", [](const Request& request) {
        if (!authorized(request)) return refused();
        return json({{"success", true},
                     {"connect_accounts", QJsonArray{QJsonObject{
                          {"id", 5}, {"name", "Main"}, {"uuid", kAccountUuid}, {"username", "dev@example.com"}}}},
                     {"request_ids", QJsonObject{{"5", kBackgroundRequestId}}}});
    });
    m_http.setHandler("GET", "/api/reports/check_download_requests", [this](const Request& r) { return poll(r); });
    m_http.setHandler("GET", "/api/reports/index", [this](const Request& r) { return index(r); });
    m_http.setHandler("GET", "/api/reports/download_report", [this](const Request& r) { return report(r); });
    m_http.setHandler("GET", "/api/currency/download", [this](const Request& r) { return rates(r); });
    m_http.setHandler("GET", "/api/user_notifications", [this](const Request& request) {
        if (!authorized(request)) return refused();
        QMutexLocker locker(&m_lock);
        return json({{"success", true}, {"user_notifications", m_notices}});
    });
    m_http.setHandler("GET", "/api/reports/list_iad_products", [](const Request& request) {
        if (!authorized(request)) return refused();
        // One product the store has, one it does not.
        return json({{"success", true}, {"results", QJsonObject{{kAccountUuid, QJsonArray{kIAdProduct, "999"}}}}});
    });
    m_http.setHandler("GET", "/api/reports/download_iads", [this](const Request& r) { return iAds(r); });
}

void MakerServiceFake::setReportEightFails(bool fails) {
    QMutexLocker locker(&m_lock);
    m_eightFails = fails;
}

void MakerServiceFake::setRates(const QJsonArray& rates) {
    QMutexLocker locker(&m_lock);
    m_rates = rates;
}

void MakerServiceFake::setNotices(const QJsonArray& notices) {
    QMutexLocker locker(&m_lock);
    m_notices = notices;
}

void MakerServiceFake::setIAdDays(const QJsonArray& days) {
    QMutexLocker locker(&m_lock);
    m_iAdDays = days;
}

QString MakerServiceFake::reportFileName(int n) { return report_generator::dailyFileName(QDate(2012, 1, n), dayOptions(n)); }

QString MakerServiceFake::reportText(int n) { return report_generator::dailySalesReport(QDate(2012, 1, n), dayOptions(n)); }

int MakerServiceFake::downloadsOf(qint64 report) const {
    QMutexLocker locker(&m_lock);
    return m_downloads.value(report);
}

Answer MakerServiceFake::poll(const Request& request) {
    if (!authorized(request)) return refused();
    QMutexLocker locker(&m_lock);
    // Running with a text of the service at the first poll, finished after.
    const bool running = m_polls++ == 0;
    return json({{"success", true},
                 {"requests", QJsonArray{QJsonObject{{"id", kBackgroundRequestId},
                                                     {"finished", !running},
                                                     {"failed", false},
                                                     {"progress_message", running ? QJsonValue("Preparing your reports")
                                                                                  : QJsonValue()}}}}});
}

Answer MakerServiceFake::index(const Request& request) {
    if (!authorized(request)) return refused();
    const double reportDate = sentDate(request, "report_date");
    const double paymentDate = sentDate(request, "payment_date");
    QJsonArray reports;
    for (int n = 1; n <= kReports; ++n) {
        const double updated = kFirstUpdate + 100 * n;
        if (updated <= reportDate) continue;
        reports.append(QJsonObject{
            {"id", n}, {"file_name", reportFileName(n)}, {"updated_at", updated}, {"report_type", "Daily"}});
    }
    const QJsonArray firstRecords{QJsonObject{
        {"id", 311}, {"adjustment", "0"}, {"beginning_balance", "0"}, {"currency_code", "EUR"},
        {"earned", "950.10"}, {"fx_rate", "1.2994"}, {"input_tax", "0"}, {"is_iad", false},
        {"payment_amount", "1234.56"}, {"payment_currency_code", "USD"}, {"post_tax_subtotal", "950.10"},
        {"pre_tax_subtotal", "950.10"}, {"withholding_tax", "0"}, {"monthly_financial_report_id", 77}}};
    // Unreadable figures are stored empty; the record stays.
    const QJsonArray secondRecords{QJsonObject{
        {"id", 321}, {"adjustment", "0"}, {"beginning_balance", "0"}, {"currency_code", "USD"},
        {"fx_rate", "abc"}, {"input_tax", "0"}, {"is_iad", true}, {"payment_amount", "10.05"},
        {"payment_currency_code", "USD"}, {"post_tax_subtotal", "10.05"}, {"pre_tax_subtotal", "10.05"},
        {"withholding_tax", "0"}, {"monthly_financial_report_id", QJsonValue()}}};
    QJsonArray payments;
    for (const QJsonObject& entry : {payment(31, kFirstUpdate + 50, "1234.56", firstRecords),
                                     payment(32, kFirstUpdate + 150, "10.05", secondRecords)})
        if (entry.value("created_at").toDouble() > paymentDate) payments.append(entry);
    return json({{"success", true},
                 {"accounts", QJsonObject{{kAccountUuid, QJsonObject{{kVendorId, QJsonObject{
                                                             {"name", kVendorName},
                                                             {"payments", payments},
                                                             {"reports", reports}}}}}}}});
}

Answer MakerServiceFake::report(const Request& request) {
    if (!authorized(request)) return Answer(401, "not signed in");
    const qint64 id = request.param("id").value_or(QString()).toLongLong();
    int tries = 0;
    bool eightFails = false;
    int delayMs = 0;
    {
        QMutexLocker locker(&m_lock);
        tries = ++m_downloads[id];
        eightFails = m_eightFails;
        delayMs = m_reportDelayMs;
    }
    Answer failure(500, "server error");
    if (id < 1 || id > kReports || id == kGoneReport) return Answer(404, "gone");
    if (id == kRetriedReport && tries == 1) return failure;
    if (id == kFailingReport && eightFails) return failure;
    if (id == kBadReport) return Answer(200, "This is no report.\n").withHeader("Content-Type", "text/plain").delayed(delayMs);
    return Answer(200, reportText(int(id)).toUtf8()).withHeader("Content-Type", "text/plain").delayed(delayMs);
}

void MakerServiceFake::setReportDelayMs(int ms) {
    QMutexLocker locker(&m_lock);
    m_reportDelayMs = ms;
}

Answer MakerServiceFake::rates(const Request& request) {
    if (!authorized(request)) return refused();
    const double from = request.param("from_date_timestamp").value_or(QStringLiteral("0")).toDouble();
    QJsonArray sent;
    QMutexLocker locker(&m_lock);
    for (const QJsonValue& rate : m_rates) {
        const QDateTime date = QDateTime::fromString(rate.toObject().value("date").toString(), Qt::ISODate);
        // A record of unreadable date is sent as it is: the application must skip it.
        if (!date.isValid() || double(date.toSecsSinceEpoch()) > from) sent.append(rate);
    }
    return json({{"success", true}, {"rates", sent}});
}

Answer MakerServiceFake::iAds(const Request& request) {
    if (request.param("apple_id") != kIAdProduct) return Answer(404, "no such product");
    QMutexLocker locker(&m_lock);
    return json({{"account_uuid", kAccountUuid},
                 {"apple_id", kIAdProduct},
                 {"last_iad_download_date", kFirstUpdate + 5000},
                 {"iads", m_iAdDays}});
}
