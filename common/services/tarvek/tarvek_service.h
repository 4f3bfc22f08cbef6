#pragma once
// The one client of the maker's web service: the shared instance and its address,
// how a request is built and authorized, the parameters every request carries, the
// answer envelope and how failures are recorded on the service account.
//
// - The application's one client is made from its RemoteConfig (remote_services.h),
//   which refuses an http address to a host other than a loopback one, so
//   credentials never travel in clear text to another machine.
// - At most 5 requests are on the wire at once; every answer is asked for as JSON.
//   Every request is confidential (platform::net): over http it goes only to a
//   loopback host, redirects included.
// - A request made for an account carries Basic authorization with the account's
//   e-mail and keychain password, on that request only; a request made without an
//   account carries no Authorization header. The account is read when the request
//   is made, so make it on the queue of the account's context.
// - Envelope: an answer whose "success" is true, or that has no "success" key at
//   all (the service relies on that; logged as an anomaly, JSON fragments such as
//   `null` included), succeeds with the whole answer. "success" false fails with
//   the answer's "errors". A status outside 200-299 or a body that is not JSON is
//   a transport failure with its error. Failures made for an account also leave a
//   notice on it, queued on the account's context before the block is called.
// - Every block is called once, on the main thread, never inside the call that
//   started the request.

#include "platform/foundation/error.h"
#include "platform/net/http_client.h"

#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class TVKReportMetadata;
class TVKTarvekAccount;

// success; the whole answer on success, the service's "errors" on its refusal,
// nothing on a transport failure; the transport error (null unless one happened).
using TarvekServiceResponseBlock = std::function<void(bool success, const QJsonValue& result, const platform::Error& error)>;

// Failures of the client itself, before anything is sent.
inline const QString kTarvekServiceErrorDomain = QStringLiteral("TarvekServiceErrorDomain");
enum TarvekServiceErrorCode {
    kTarvekServiceMissingArgument = 1,  // a translation without text, language or account
};

class TarvekService : public platform::net::HttpClient {
    Q_OBJECT

public:
    using AccountPtr = std::shared_ptr<TVKTarvekAccount>;
    enum Method { kGet = 0, kPost = 1 };

    static constexpr int kMaxConcurrentRequests = 5;

    // "app_version", "os_version" and "platform", computed once per process.
    static const QVariantMap& commonParameters();

    explicit TarvekService(const QUrl& baseUrl, QObject* parent = nullptr);

    void getOrPost(int method, const QString& path, const QVariantMap& parameters, const AccountPtr& account,
                   TarvekServiceResponseBlock block);
    void getPath(const QString& path, const QVariantMap& parameters, const AccountPtr& account,
                 TarvekServiceResponseBlock block) {
        getOrPost(kGet, path, parameters, account, std::move(block));
    }
    void postPath(const QString& path, const QVariantMap& parameters, const AccountPtr& account,
                  TarvekServiceResponseBlock block) {
        getOrPost(kPost, path, parameters, account, std::move(block));
    }

    // Records a transport error, or else the server's errors, as a notice of the
    // account, on the queue of the account's context; without an account, logs.
    static void noteError(const platform::Error& error, const QJsonValue& serverErrors, const AccountPtr& account);

    // POST "users/request_password_reset"; no account.
    void requestPasswordResetForEmail(const QString& email, TarvekServiceResponseBlock block);
    // POST "users" (sign-up); no account. On success the answer holds "credentials"
    // and "credentials_digest"; on refusal "errors" names the refused field.
    void createAccount(const QString& email, const QString& password, const QString& currencyCode,
                       TarvekServiceResponseBlock block);
    // POST "users/verify" (sign-in); no account. Without an e-mail or a password,
    // nothing is sent and the block answers false with nothing (on the main thread).
    void validateLogin(const QString& email, const QString& password, TarvekServiceResponseBlock block);

    // Reports (tarvek_service_reports.cpp).
    using ReportList = QList<std::shared_ptr<TVKReportMetadata>>;
    using BatchProgress = std::function<void(int finished, int total)>;
    // `problem`: the first error of the last try (a full disk ahead of any other),
    // null when nothing failed.
    using ReportsFinished =
        std::function<void(const ReportList& downloaded, const ReportList& failed, const platform::Error& problem)>;
    static constexpr int kReportRetries = 3;

    // Downloads the reports valid for a request (others are left out) in one
    // batch for the account. Each body goes to a new file of its own in the
    // application's private temporary folder, kept as the report's outputPath;
    // the service's file name only ends that file's name, made one safe path
    // component. A 404 drops its report; a body the disk has no room for fails its
    // report at once; other failures are tried again, at most 4 tries in all. The reports that arrived and the ones still failing after
    // the last try are handed over separately (a failed one keeps no file). The
    // last batch's first error is noted on the account.
    // progress: requests ended and requests of the current batch. Both blocks
    // run on the main thread; cancelAll() ends the download without calling them.
    // A body larger than maxReportSize bytes is stopped there and not tried again:
    // its report is handed over as downloaded without a file (an empty
    // outputPath), for the importer to count as a bad report.
    void downloadReports(const ReportList& reports, const AccountPtr& account, BatchProgress progress, ReportsFinished finished,
                         std::optional<qint64> maxReportSize = std::nullopt);
    // GET "reports/download_report" with the report's request data only, as text,
    // 120 s; the caller sets the answer file.
    static platform::net::HttpRequest requestForReport(const TVKReportMetadata& report);

    // A connect account's last dates, seconds since 1970; absent when it has none.
    struct AccountDates {
        std::optional<double> reportDate;
        std::optional<double> paymentDate;
        std::optional<double> lastIAdDownloadDate;
    };
    using DatesByAccount = QMap<QString, AccountDates>;  // by connect-account uuid

    // GET "reports/check_download_requests" with "request_ids". Answer: "requests",
    // each "id", "finished", "failed" and "progress_message" (text or null).
    void checkBackgroundDownloadRequests(const QList<qint64>& requestIds, const AccountPtr& account,
                                         TarvekServiceResponseBlock block);
    // GET "reports/index"; with dates, "dates" holds each account's "report_date"
    // and "payment_date" that it has (an account with neither is left out).
    // Answer: "accounts", uuid to vendor id to "name", "payments" and "reports".
    void listReportsAndPayments(const AccountPtr& account, const std::optional<DatesByAccount>& dates,
                                TarvekServiceResponseBlock block);
    // GET "reports/check_for_new_data"; with dates, "dates" holds each account's
    // "report_date", "payment_date" and "last_iad_download_date", a missing one
    // as null. Answer: "has_new_data".
    void checkForNewData(const AccountPtr& account, const std::optional<DatesByAccount>& dates, TarvekServiceResponseBlock block);
    // The reports of an index answer's "accounts" as metadata, in the answer's
    // order of accounts and vendors (by key).
    static ReportList reportsInIndex(const QJsonValue& accounts);

    // Connect accounts (tarvek_service_connect.cpp). A value dictionary holds "uuid",
    // "username", "password" and "name" ("uuid" and "name" alone for a rename).
    // GET "connect_accounts". Answer: "connect_accounts" (records of "id", "name",
    // "uuid", "username") and "request_ids".
    void loadConnectAccounts(const AccountPtr& account, TarvekServiceResponseBlock block);
    // POST "connect_accounts". Answer: the created "connect_accounts" and "request_ids".
    void createConnectAccounts(const QVariantList& values, const AccountPtr& account, TarvekServiceResponseBlock block);
    // POST "connect_accounts/delete" with "uuid".
    void deleteConnectAccount(const QString& uuid, const AccountPtr& account, TarvekServiceResponseBlock block);
    // POST "connect_accounts/update" with "connect_account". Answer: "request_ids".
    void updateConnectAccount(const QVariantMap& values, const AccountPtr& account, TarvekServiceResponseBlock block);
    // "request_ids" of an answer: connect account's service id to the id of the
    // background request started for it; entries that are not numbers are left out.
    static QMap<qint64, qint64> requestIdsIn(const QJsonValue& requestIds);

    // iAds (tarvek_service_iads.cpp). A product as the service names it, read on
    // its context's queue by the caller.
    struct IAdProduct {
        QString appleId;
        QString accountUuid;
        std::optional<double> lastIAdDownloadDate;  // seconds since 1970
    };
    // Each answer's JSON text, checked to be one JSON value but not parsed.
    using IAdsFinished = std::function<void(const QList<QByteArray>& answers)>;
    // GET "reports/list_iad_products". Answer: "results", uuid to Apple ids.
    void listIAdProducts(const AccountPtr& account, TarvekServiceResponseBlock block);
    // GET "reports/download_iads" with "apple_id", "account_uuid" and, when set and
    // not 0, "last_iad_download_date"; JSON, 120 s, no common parameters.
    static platform::net::HttpRequest requestForIAds(const IAdProduct& product);
    // One batch of iAd requests; the answers that arrived and read as JSON, in the
    // products' order (not read through the envelope, no notices). A product whose
    // identifier is no product_identifier::isSendable is not asked about (the ones
    // left out are told in one log line). Both blocks run on the main thread;
    // nothing to ask finishes at once with nothing.
    void downloadIAds(const QList<IAdProduct>& products, const AccountPtr& account, BatchProgress progress,
                      IAdsFinished finished);

    // Notices, news, translation and exchange rates (tarvek_service_notices.cpp).
    // GET "user_notifications". Answer: "user_notifications", notice records.
    void downloadNotifications(const AccountPtr& account, TarvekServiceResponseBlock block);
    // GET "news". Answer: "news", records of "display_date", "title", "content", "link".
    void loadNews(const AccountPtr& account, TarvekServiceResponseBlock block);
    // POST "translate" with "text" and "language_code". Answer: "translated_text".
    // Without a text, a language or an account nothing is sent: the block answers
    // false with a kTarvekServiceMissingArgument error (once, on the main thread).
    void translateText(const QString& text, const QString& languageCode, const AccountPtr& account,
                       TarvekServiceResponseBlock block);
    struct Translation {
        QString title;
        QString text;
    };
    // The translation, or nothing with the transport error (a null error when the
    // service refused: its notice is already on the account). On the main thread.
    using TranslationFinished = std::function<void(const std::optional<Translation>& translation, const platform::Error& error)>;
    // Translates title and text in one request, sent as title "<br/>" text with
    // each line break of the text as "<br/>"; the answer is split at its first
    // "<br/>". A review with neither title nor text fails like translateText
    // without text.
    void translateReview(const QString& title, const QString& text, const QString& languageCode, const AccountPtr& account,
                         TranslationFinished finished);
    static QString joinedForTranslation(const QString& title, const QString& text);
    static Translation splitTranslation(const QString& translated);
    // GET "currency/download", with "from_date_timestamp" (seconds since 1970) when
    // a date is given. Answer: "rates", the exchange-rate records after that date.
    void downloadCurrencyExchangeRates(const AccountPtr& account, const std::optional<QDateTime>& fromDate,
                                       TarvekServiceResponseBlock block);

    // A notice record of "user_notifications".
    struct Notice {
        QString errorType;
        qint64 severity = 0;
        std::optional<QString> accountUuid;
        QString message;
        std::optional<double> dateTimestamp;  // when the service made it, seconds since 1970
        std::optional<qint64> tarvekId;
    };
    // The well-formed notices of an answer, in order. Records that are not objects
    // or lack "error_type" or "severity" go to *malformed, for the caller's log.
    static QList<Notice> noticesIn(const QJsonValue& answer, QList<QJsonValue>* malformed = nullptr);
    // The "news" of an answer, as the news items store them; empty without any.
    static QVariantList newsIn(const QJsonValue& answer);
    struct ExchangeRate {
        QString currencyCode;
        QString rateToUsd;  // decimal text, "." as separator, left for the caller to read exactly
        QDateTime date;  // with the record's UTC offset; invalid when unreadable
    };
    // The rate records of an answer's "rates" that are objects, in order; the
    // others go to *malformed, for the caller's log.
    static QList<ExchangeRate> ratesIn(const QJsonValue& answer, QList<QJsonValue>* malformed = nullptr);

    // The request getOrPost sends, for tests and for callers that batch.
    platform::net::HttpRequest makeRequest(int method, const QString& path, const QVariantMap& parameters,
                                           const AccountPtr& account) const;

private:
    struct ReportDownload;
    void runReportBatch(const std::shared_ptr<ReportDownload>& download, const ReportList& batch, int retriesLeft);

    void handle(int method, const QString& path, const platform::net::HttpResponse& response, const AccountPtr& account,
                const TarvekServiceResponseBlock& block);
};
