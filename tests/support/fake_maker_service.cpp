/*
 * Plays the maker's web service for tests: it keeps users, their connect accounts, reports,
 * payments, rates and notices in memory and answers the API's paths through handlers on a
 * FakeHttpService. Handlers run on that service's thread while the test changes or reads the data
 * from its own, so both sides take m_lock. Most handlers first find the signed-in user from the
 * Basic credentials and refuse with 401 without one. Lists of reports, payments and rates hold
 * what is newer than the date the client sends, and certain report numbers fail in fixed ways so
 * that retries and errors can be tested.
 */
#include "support/fake_maker_service.h"

#include "tools/report_generator/report_generator.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <optional>

using Answer = FakeHttpService::Answer;
using Request = FakeHttpService::Request;

namespace {

// The status stays 200 unless given, also for bodies with "success" false: such a refusal is an
// ordinary answer, and the client has to read the body to notice it.
Answer json(const QJsonObject& object, int status = 200) {
    return Answer(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

Answer refused() { return json({{"success", false}, {"errors", QJsonArray{"not signed in"}}}, 401); }

// The account's date sent under "dates", or 0 without one.
double sentDate(const Request& request, const QString& uuid, const char* key) {
    // A date that is missing or unreadable becomes 0, which is older than the records made here,
    // so the client gets the full list.
    return request.param(QStringLiteral("dates[%1][%2]").arg(uuid, QLatin1String(key))).value_or(QStringLiteral("0")).toDouble();
}

// One set of options serves both the file name and the text of report n, so the two agree on the
// day: report 3 covers 3 January 2012 alone.
report_generator::Options dayOptions(int n) {
    report_generator::Options options;
    options.products = 3;
    options.countries = 3;
    options.density = 1.0;
    options.vendorId = MakerServiceFake::kVendorId;
    options.firstDay = options.lastDay = QDate(2012, 1, n);
    return options;
}

// createdAt is the value index() compares with the client's payment_date; the other dates are the
// same for each payment.
QJsonObject payment(qint64 id, double createdAt, const QString& amount, const QJsonArray& records) {
    return {{"id", id},          {"earned_date", "2012-01-31T00:00:00Z"}, {"paid_on_date", "2012-03-01T08:00:00Z"},
            {"amount", amount},  {"payment_currency_code", "USD"},        {"created_at", createdAt},
            {"records", records}};
}

// The records of a form list ("connect_accounts[][name]=…"): a new record starts
// when a field comes again.
QList<QJsonObject> formRecords(const Request& request, const QString& key) {
    QList<QJsonObject> records;
    const QString prefix = key + QStringLiteral("[][");
    for (const platform::net::FormPair& pair : request.params) {
        if (!pair.name.startsWith(prefix) || !pair.name.endsWith(u']')) continue;
        // Cuts out what stands between the prefix and the closing bracket:
        // "connect_accounts[][name]" has 24 characters and the prefix 19, which leaves 4, "name".
        const QString field = pair.name.mid(prefix.size(), pair.name.size() - prefix.size() - 1);
        if (records.isEmpty() || records.last().contains(field)) records.append(QJsonObject());
        records.last().insert(field, pair.value.value_or(QString()));
    }
    return records;
}

// What the service lists of a record: never the password.
QJsonObject listed(QJsonObject record) {
    record.remove(QStringLiteral("password"));
    return record;
}

}  // namespace

QJsonObject MakerServiceFake::connectAccount(qint64 id, const QString& name, const QString& uuid, const QString& userName) {
    return {{"id", id}, {"name", name}, {"uuid", uuid}, {"username", userName}};
}

MakerServiceFake::MakerServiceFake() {
    // The ids 77 and 5 are fixed because verify() and listAccounts() look for them. Users and
    // accounts added later take theirs from m_nextId unless a record brings its own.
    m_users.insert(kEmail, User{kPassword, 77, QJsonArray{connectAccount(5, "Main", kAccountUuid, "dev@example.com")}});
    m_http.setHandler("POST", "/api/users", [this](const Request& r) { return signUp(r); });
    m_http.setHandler("POST", "/api/users/verify", [this](const Request& r) { return verify(r); });
    // Needs no sign-in, as the user has lost the password. An unknown address is reported in the
    // body under status 200.
    m_http.setHandler("POST", "/api/users/request_password_reset", [this](const Request& request) {
        QMutexLocker locker(&m_lock);
        if (!m_users.contains(request.param("email").value_or(QString())))
            return json({{"success", false}, {"errors", QJsonObject{{"email", QJsonArray{"not found"}}}}});
        return json({{"success", true}});
    });
    m_http.setHandler("GET", "/api/connect_accounts", [this](const Request& r) { return listAccounts(r); });
    m_http.setHandler("POST", "/api/connect_accounts", [this](const Request& r) { return createAccounts(r); });
    m_http.setHandler("POST", "/api/connect_accounts/update", [this](const Request& r) { return updateAccount(r); });
    m_http.setHandler("POST", "/api/connect_accounts/delete", [this](const Request& r) { return deleteAccount(r); });
    m_http.setHandler("GET", "/api/news", [this](const Request& request) {
        QMutexLocker locker(&m_lock);
        if (!userOf(request)) return refused();
        return json({{"success", true}, {"news", m_news}});
    });
    m_http.setHandler("GET", "/api/reports/check_download_requests", [this](const Request& r) { return poll(r); });
    m_http.setHandler("GET", "/api/reports/index", [this](const Request& r) { return index(r); });
    m_http.setHandler("GET", "/api/reports/download_report", [this](const Request& r) { return report(r); });
    m_http.setHandler("GET", "/api/currency/download", [this](const Request& r) { return rates(r); });
    m_http.setHandler("GET", "/api/user_notifications", [this](const Request& request) {
        QMutexLocker locker(&m_lock);
        if (!userOf(request)) return refused();
        return json({{"success", true}, {"user_notifications", m_notices}});
    });
    m_http.setHandler("GET", "/api/reports/list_iad_products", [this](const Request& request) {
        QMutexLocker locker(&m_lock);
        // The results are keyed by the same account that index() reports for this user.
        if (!userOf(request)) return refused();
        // One product the store has, one it does not.
        return json({{"success", true}, {"results", QJsonObject{{reportAccountUuid(request), QJsonArray{kIAdProduct, "999"}}}}});
    });
    m_http.setHandler("GET", "/api/reports/download_iads", [this](const Request& r) { return iAds(r); });
}

// Takes effect with the next download: report() reads the flag afresh each time, so a test can let
// the report fail first and then recover.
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

// Tests and index() both get the name from here, so an expected name needs no copy in the test. n
// is a day of January 2012.
QString MakerServiceFake::reportFileName(int n) { return report_generator::dailyFileName(QDate(2012, 1, n), dayOptions(n)); }

QString MakerServiceFake::reportText(int n) { return report_generator::dailySalesReport(QDate(2012, 1, n), dayOptions(n)); }

// Counts attempts, not successes: downloads that ended in 500 or 404 are included, those refused
// for lack of sign-in are not. A report never asked for gives 0.
int MakerServiceFake::downloadsOf(qint64 report) const {
    QMutexLocker locker(&m_lock);
    return m_downloads.value(report);
}

// Reports on the background request that listAccounts() hands out. The count belongs to the whole
// fake and not to a user, and a poll without sign-in does not use up the "running" answer.
Answer MakerServiceFake::poll(const Request& request) {
    QMutexLocker locker(&m_lock);
    if (!userOf(request)) return refused();
    // Running with a text of the service at the first poll, finished after.
    const bool running = m_polls++ == 0;
    return json({{"success", true},
                 {"requests",
                  QJsonArray{QJsonObject{{"id", kBackgroundRequestId},
                                         {"finished", !running},
                                         {"failed", false},
                                         {"progress_message", running ? QJsonValue("Preparing your reports") : QJsonValue()}}}}});
}

// Lists the reports and payments of one account that are newer than the dates the client sends for
// it. What other threads may change is copied under the lock first; the answer is then built from
// the copies.
Answer MakerServiceFake::index(const Request& request) {
    QString uuid;
    QMap<qint64, ExtraReport> extra;
    {
        QMutexLocker locker(&m_lock);
        if (!userOf(request)) return refused();
        uuid = reportAccountUuid(request);
        extra = m_extraReports;
    }
    const double reportDate = sentDate(request, uuid, "report_date");
    const double paymentDate = sentDate(request, uuid, "payment_date");
    QJsonArray reports;
    for (int n = 1; n <= kReports; ++n) {
        const double updated = kFirstUpdate + 100 * n;
        // Strictly newer, so a client that sends back the latest date it has seen does not get
        // that report again: with kFirstUpdate + 300, reports 1 to 3 are left out and 4 is the
        // first to qualify.
        if (updated <= reportDate) continue;
        reports.append(
            QJsonObject{{"id", n}, {"file_name", reportFileName(n)}, {"updated_at", updated}, {"report_type", "Daily"}});
    }
    // Added reports get their date from their id by the same rule, so a higher id is a newer
    // report. They follow the built-in ones, in order of id.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        const double updated = kFirstUpdate + 100 * double(it.key());
        if (updated <= reportDate) continue;
        reports.append(
            QJsonObject{{"id", it.key()}, {"file_name", it->fileName}, {"updated_at", updated}, {"report_type", it->type}});
    }
    // The figures agree with each other: 950.10 EUR at a rate of 1.2994 gives 1234.56 USD, the
    // amount of payment 31.
    const QJsonArray firstRecords{QJsonObject{{"id", 311},
                                              {"adjustment", "0"},
                                              {"beginning_balance", "0"},
                                              {"currency_code", "EUR"},
                                              {"earned", "950.10"},
                                              {"fx_rate", "1.2994"},
                                              {"input_tax", "0"},
                                              {"is_iad", false},
                                              {"payment_amount", "1234.56"},
                                              {"payment_currency_code", "USD"},
                                              {"post_tax_subtotal", "950.10"},
                                              {"pre_tax_subtotal", "950.10"},
                                              {"withholding_tax", "0"},
                                              {"monthly_financial_report_id", 77}}};
    // Unreadable figures are stored empty; the record stays.
    const QJsonArray secondRecords{QJsonObject{{"id", 321},
                                               {"adjustment", "0"},
                                               {"beginning_balance", "0"},
                                               {"currency_code", "USD"},
                                               {"fx_rate", "abc"},
                                               {"input_tax", "0"},
                                               {"is_iad", true},
                                               {"payment_amount", "10.05"},
                                               {"payment_currency_code", "USD"},
                                               {"post_tax_subtotal", "10.05"},
                                               {"pre_tax_subtotal", "10.05"},
                                               {"withholding_tax", "0"},
                                               {"monthly_financial_report_id", QJsonValue()}}};
    QJsonArray payments;
    for (const QJsonObject& entry :
         {payment(31, kFirstUpdate + 50, "1234.56", firstRecords), payment(32, kFirstUpdate + 150, "10.05", secondRecords)})
        if (entry.value("created_at").toDouble() > paymentDate) payments.append(entry);
    return json(
        {{"success", true},
         {"accounts",
          QJsonObject{{uuid, QJsonObject{{kVendorId,
                                          QJsonObject{{"name", kVendorName}, {"payments", payments}, {"reports", reports}}}}}}}});
}

// Serves one report's text, or the failure its number stands for. Sign-in is checked before
// anything is counted.
Answer MakerServiceFake::report(const Request& request) {
    {
        QMutexLocker locker(&m_lock);
        if (!userOf(request)) return Answer(401, "not signed in");
    }
    const qint64 id = request.param("id").value_or(QString()).toLongLong();
    int tries = 0;
    bool eightFails = false;
    int delayMs = 0;
    std::optional<ExtraReport> extra;
    {
        QMutexLocker locker(&m_lock);
        // An unreadable id counts as 0 and ends in the 404 below. The settings are copied in the
        // same locked step, so a change made by the test during a download applies to the next
        // one.
        tries = ++m_downloads[id];
        eightFails = m_eightFails;
        delayMs = m_reportDelayMs;
        if (m_extraReports.contains(id)) extra = m_extraReports.value(id);
    }
    // Added reports are looked up before the range check, since their ids may lie outside 1 to
    // kReports.
    if (extra) return Answer(200, extra->text.toUtf8()).withHeader("Content-Type", "text/plain").delayed(delayMs);
    Answer failure(500, "server error");
    if (id < 1 || id > kReports || id == kGoneReport) return Answer(404, "gone");
    // The first attempt gets a 500 and later ones the report, so a client that tries again
    // succeeds. Attempts of all users are counted together.
    if (id == kRetriedReport && tries == 1) return failure;
    if (id == kFailingReport && eightFails) return failure;
    // Status 200 with a text that does not parse: the download succeeds and the failure shows when
    // the client reads the report.
    if (id == kBadReport) return Answer(200, "This is no report.\n").withHeader("Content-Type", "text/plain").delayed(delayMs);
    // The delay slows the answers that carry a text; the 404 and 500 answers above come at once.
    return Answer(200, reportText(int(id)).toUtf8()).withHeader("Content-Type", "text/plain").delayed(delayMs);
}

void MakerServiceFake::addReport(qint64 id, const QString& fileName, const QString& type, const QString& text) {
    QMutexLocker locker(&m_lock);
    // The same id again replaces the earlier entry. An id within 1 to kReports takes over the
    // download of that report, while index() lists both.
    m_extraReports.insert(id, ExtraReport{fileName, type, text});
}

void MakerServiceFake::setReportDelayMs(int ms) {
    QMutexLocker locker(&m_lock);
    m_reportDelayMs = ms;
}

Answer MakerServiceFake::rates(const Request& request) {
    // Seconds since the epoch; without the parameter it is 0, so rates dated after 1970 are all
    // sent.
    const double from = request.param("from_date_timestamp").value_or(QStringLiteral("0")).toDouble();
    QJsonArray sent;
    QMutexLocker locker(&m_lock);
    if (!userOf(request)) return refused();
    for (const QJsonValue& rate : m_rates) {
        const QDateTime date = QDateTime::fromString(rate.toObject().value("date").toString(), Qt::ISODate);
        // A record of unreadable date is sent as it is: the application must skip it.
        if (!date.isValid() || double(date.toSecsSinceEpoch()) > from) sent.append(rate);
    }
    return json({{"success", true}, {"rates", sent}});
}

Answer MakerServiceFake::iAds(const Request& request) {
    // A missing apple_id is unequal too and gives the 404, as does "999", the second product that
    // list_iad_products names.
    if (request.param("apple_id") != kIAdProduct) return Answer(404, "no such product");
    QMutexLocker locker(&m_lock);
    // The account asked for is sent back unchanged, and the days are sent whole, with no filter by
    // date.
    return json({{"account_uuid", request.param("account_uuid").value_or(kAccountUuid)},
                 {"apple_id", kIAdProduct},
                 {"last_iad_download_date", kFirstUpdate + 5000},
                 {"iads", m_iAdDays}});
}

// --- Users and their connect accounts ---

MakerServiceFake::User* MakerServiceFake::userOf(const Request& request) {
    const QString credentials = request.basicCredentials();
    const int colon = credentials.indexOf(u':');
    if (colon < 0) return nullptr;
    const auto found = m_users.find(credentials.left(colon));
    if (found == m_users.end() || found->password != credentials.mid(colon + 1)) return nullptr;
    return &*found;
}

// Called with m_lock held. Reports belong to the user's first account; a user without accounts
// still gets them, under kAccountUuid.
QString MakerServiceFake::reportAccountUuid(const Request& request) {
    const User* user = userOf(request);
    if (!user || user->accounts.isEmpty()) return kAccountUuid;
    return user->accounts.first().toObject().value("uuid").toString();
}

// An email already known is replaced together with its accounts.
void MakerServiceFake::addUser(const QString& email, const QString& password, const QJsonArray& connectAccounts) {
    QMutexLocker locker(&m_lock);
    // The user takes the next id before its accounts do: from 100, the user gets 100 and two
    // accounts without an id get 101 and 102. An account that brings its own id keeps it and uses
    // none up.
    User user{password, m_nextId++, {}};
    for (const QJsonValue& value : connectAccounts) {
        QJsonObject record = value.toObject();
        if (!record.contains("id")) record.insert("id", m_nextId++);
        user.accounts.append(record);
    }
    m_users.insert(email, user);
}

bool MakerServiceFake::hasUser(const QString& email) const {
    QMutexLocker locker(&m_lock);
    return m_users.contains(email);
}

// Returns the records as stored, passwords included, so a test can check what the client sent. An
// unknown email gives an empty array.
QJsonArray MakerServiceFake::connectAccountsOf(const QString& email) const {
    QMutexLocker locker(&m_lock);
    return m_users.value(email).accounts;
}

void MakerServiceFake::setNews(const QJsonArray& news) {
    QMutexLocker locker(&m_lock);
    m_news = news;
}

Answer MakerServiceFake::signUp(const Request& request) {
    const QString email = request.param("user[email]").value_or(QString());
    const QString password = request.param("user[password]").value_or(QString());
    // The check for a taken email and the insert happen under one lock, so addUser() on the test's
    // thread cannot slip in between.
    QMutexLocker locker(&m_lock);
    QJsonObject errors;
    if (!email.contains(u'@') || m_users.contains(email)) errors.insert("email", QJsonArray{"is invalid or taken"});
    // 8 and 128 are both allowed, 7 and 129 are not. Email and password are checked independently,
    // so one answer can report both.
    if (password.size() < 8 || password.size() > 128) errors.insert("password", QJsonArray{"has the wrong length"});
    if (!errors.isEmpty()) return json({{"success", false}, {"errors", errors}});
    const qint64 id = m_nextId++;
    m_users.insert(email, User{password, id, {}});
    // The id goes into both places: user 100 gets "100,k100".
    return json({{"success", true},
                 {"credentials", QStringLiteral("%1,k%1").arg(id)},
                 {"credentials_digest", QStringLiteral("dg%1").arg(id)}});
}

Answer MakerServiceFake::verify(const Request& request) {
    QMutexLocker locker(&m_lock);
    const auto found = m_users.constFind(request.param("email").value_or(QString()));
    // A refusal is the service's answer, not a failed request.
    if (found == m_users.constEnd() || request.param("password") != found->password)
        return json({{"success", false}, {"errors", QJsonArray{"invalid email or password"}}});
    QJsonArray accounts;
    for (const QJsonValue& record : found->accounts) accounts.append(listed(record.toObject()));
    // The built-in user has the fixed credentials "77,k"; for others they are the same text
    // signUp() gave.
    return json({{"success", true},
                 {"credentials", found->id == 77 ? QStringLiteral("77,k") : QStringLiteral("%1,k%1").arg(found->id)},
                 {"credentials_digest", "dg"},
                 {"connect_accounts", accounts}});
}

Answer MakerServiceFake::listAccounts(const Request& request) {
    QMutexLocker locker(&m_lock);
    const User* user = userOf(request);
    if (!user) return refused();
    QJsonArray accounts;
    QJsonObject requestIds;
    for (const QJsonValue& value : user->accounts) {
        const QJsonObject record = value.toObject();
        accounts.append(listed(record));
        // The one account with a background request that runs.
        if (record.value("uuid").toString() == kAccountUuid && record.value("id").toInteger() == 5)
            requestIds.insert("5", kBackgroundRequestId);
    }
    return json({{"success", true}, {"connect_accounts", accounts}, {"request_ids", requestIds}});
}

// Stores all the accounts sent or none of them.
Answer MakerServiceFake::createAccounts(const Request& request) {
    QMutexLocker locker(&m_lock);
    User* user = userOf(request);
    if (!user) return refused();
    const QList<QJsonObject> records = formRecords(request, QStringLiteral("connect_accounts"));
    if (records.isEmpty()) return json({{"success", false}, {"errors", QJsonObject{{"connect_accounts", "missing"}}}});
    // Goes through all records before the first is stored, so one refused password leaves the
    // user's accounts unchanged.
    for (const QJsonObject& record : records)
        if (record.value("password").toString() == kRefusedPortalPassword)
            return json({{"success", false}, {"errors", QJsonObject{{"username", QJsonArray{"could not sign in"}}}}});
    QJsonArray created;
    for (QJsonObject record : records) {
        record.insert("id", m_nextId++);
        // Stored with the password and answered without it. The new id is in both, so the client
        // can match its accounts.
        user->accounts.append(record);
        created.append(listed(record));
    }
    return json({{"success", true}, {"connect_accounts", created}, {"request_ids", QJsonObject()}});
}

Answer MakerServiceFake::updateAccount(const Request& request) {
    QMutexLocker locker(&m_lock);
    User* user = userOf(request);
    if (!user) return refused();
    const QString uuid = request.param("connect_account[uuid]").value_or(QString());
    for (int i = 0; i < user->accounts.size(); ++i) {
        QJsonObject record = user->accounts.at(i).toObject();
        // The uuid is looked for before the password is judged, so an unknown account is "not
        // found" even when it comes with the refused password.
        if (record.value("uuid").toString() != uuid) continue;
        if (request.param("connect_account[password]") == kRefusedPortalPassword)
            return json({{"success", false}, {"errors", QJsonObject{{"username", QJsonArray{"could not sign in"}}}}});
        // A field that was not sent keeps its stored value: sending just a new name leaves user
        // name and password alone. The uuid and the id cannot be changed here.
        for (const char* field : {"name", "username", "password"})
            if (const auto value = request.param(QStringLiteral("connect_account[%1]").arg(QLatin1String(field))))
                record.insert(QLatin1String(field), *value);
        // at() gave a copy, so the changed record has to be put back.
        user->accounts.replace(i, record);
        return json({{"success", true}, {"request_ids", QJsonObject()}});
    }
    return json({{"success", false}, {"errors", QJsonObject{{"uuid", QJsonArray{"not found"}}}}});
}

Answer MakerServiceFake::deleteAccount(const Request& request) {
    QMutexLocker locker(&m_lock);
    User* user = userOf(request);
    if (!user) return refused();
    const QString uuid = request.param("uuid").value_or(QString());
    for (int i = 0; i < user->accounts.size(); ++i)
        if (user->accounts.at(i).toObject().value("uuid").toString() == uuid) {
            // Returns right after the removal, since the indexes behind it have shifted. Only the
            // first account with this uuid goes.
            user->accounts.removeAt(i);
            return json({{"success", true}});
        }
    return json({{"success", false}, {"errors", QJsonObject{{"uuid", QJsonArray{"not found"}}}}});
}
