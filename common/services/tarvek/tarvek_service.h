#pragma once
// The one client of the maker's web service: the shared instance and its address,
// how a request is built and authorized, the parameters every request carries, the
// answer envelope and how failures are recorded on the service account.
//
// - The base address is the build's TARVEK_SERVICE_URL unless a test or tool has
//   replaced it (setSharedBaseUrl). An https address is taken as it is; an http
//   one only when its host is a loopback address, so credentials never travel in
//   clear text to another machine.
// - At most 5 requests are on the wire at once; every answer is asked for as JSON.
// - A request made for an account carries Basic authorization with the account's
//   e-mail and keychain password, on that request only; a request made without an
//   account carries no Authorization header. The account is read when the request
//   is made, so make it on the queue of the account's context.
// - Envelope: an answer whose "success" is true, or that has no "success" key at
//   all (the service relies on that; logged as an anomaly, JSON fragments such as
//   `null` included), succeeds with the whole answer. "success" false fails with
//   the answer's "errors". A status outside 200-299 or a body that is not JSON is
//   a transport failure with its error. Failures made for an account also leave a
//   notice on it.
// - Every block is called once, on the main thread, never inside the call that
//   started the request.

#include "platform/foundation/error.h"
#include "platform/net/http_client.h"

#include <QJsonValue>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class TVKTarvekAccount;

// success; the whole answer on success, the service's "errors" on its refusal,
// nothing on a transport failure; the transport error (null unless one happened).
using TarvekServiceResponseBlock =
    std::function<void(bool success, const QJsonValue& result, const platform::Error& error)>;

class TarvekService : public platform::net::HttpClient {
    Q_OBJECT

public:
    using AccountPtr = std::shared_ptr<TVKTarvekAccount>;
    enum Method { kGet = 0, kPost = 1 };

    static constexpr int kMaxConcurrentRequests = 5;

    // The shared client, made on first use (safely from any thread) on the current
    // base address. A replaced address takes effect for the instance made next.
    static std::shared_ptr<TarvekService> sharedService();
    // The address the build was configured with.
    static QUrl builtInBaseUrl();
    // Replaces the base address of the shared client for the rest of the run (a
    // test, a command-line tool); the current instance is let go. A refused address
    // (see acceptsBaseUrl) changes nothing and answers false with the reason.
    static bool setSharedBaseUrl(const QUrl& url, platform::Error* error = nullptr);
    // https, or http to a loopback host (localhost, 127.0.0.0/8, ::1).
    static bool acceptsBaseUrl(const QUrl& url, QString* problem = nullptr);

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

    // The request getOrPost sends, for tests and for callers that batch.
    platform::net::HttpRequest makeRequest(int method, const QString& path, const QVariantMap& parameters,
                                           const AccountPtr& account) const;

private:
    void handle(int method, const QString& path, const platform::net::HttpResponse& response,
                const AccountPtr& account, const TarvekServiceResponseBlock& block);
};
