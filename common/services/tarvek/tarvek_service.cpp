/*
 * Builds the requests to the maker's service, sends them through HttpClient and sorts each answer
 * into one of three outcomes for the caller's block. A transport failure gives false and the
 * error; a refusal by the server gives false, its "errors" and a null error; anything else gives
 * true and the whole answer. getOrPost joins makeRequest, which adds the common parameters and the
 * credentials, to handle, which judges the answer. Failures are noted on the account before the
 * block runs. The calls for password reset, sign-up and login check pass no account, so their
 * failures are only logged and reported to the block.
 */
#include "common/services/tarvek/tarvek_service.h"

#include "common/framework/utilities/system/os_version.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/managed_object_extensions.h"
#include "common/services/remote/outside_text.h"
#include "platform/foundation/dispatch_queue.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#ifndef TARVEK_APP_VERSION
#error "TARVEK_APP_VERSION is set by the build"
#endif

using namespace platform::net;

namespace {

// Anything but kPost counts as GET, the same choice as in makeRequest.
QString methodName(int method) { return method == TarvekService::kPost ? QStringLiteral("POST") : QStringLiteral("GET"); }


}  // namespace

const QVariantMap& TarvekService::commonParameters() {
    // Built at the first call and kept, so an application version set after that is not sent.
    static const QVariantMap parameters = [] {
        const TVKOsVersion& os = tvk_osVersion();
        QString appVersion = QCoreApplication::applicationVersion();
        // Covers a program that has set no application version.
        if (appVersion.isEmpty()) appVersion = QStringLiteral(TARVEK_APP_VERSION);
        return QVariantMap{
            {QStringLiteral("app_version"), appVersion},
            {QStringLiteral("os_version"),
             QStringLiteral("%1.%2.%3").arg(os.majorVersion()).arg(os.minorVersion()).arg(os.bugFixVersion())},
            {QStringLiteral("platform"), QStringLiteral("mac")},
        };
    }();
    return parameters;
}

TarvekService::TarvekService(const QUrl& baseUrl, QObject* parent) : HttpClient(baseUrl, parent) {
    setMaxConcurrentRequests(kMaxConcurrentRequests);
    setDefaultHeader("Accept", "application/json");
}

HttpRequest TarvekService::makeRequest(int method, const QString& path, const QVariantMap& parameters,
                                       const AccountPtr& account) const {
    QVariantMap sent = parameters;
    const QVariantMap& common = commonParameters();
    // Inserted last, so a common parameter replaces one of the same name given by the caller.
    for (auto it = common.begin(); it != common.end(); ++it) sent.insert(it.key(), it.value());
    HttpRequest request = method == kPost ? HttpRequest::post(path, sent) : HttpRequest::get(path, sent);
    request.answerKind = AnswerKind::Json;
    request.confidential = true;
    // The email and password are read now; a later change to the account does not reach a request
    // already made.
    if (account) request.credentials = BasicCredentials{account->email(), account->tarvekPassword()};
    return request;
}

void TarvekService::getOrPost(int method, const QString& path, const QVariantMap& parameters, const AccountPtr& account,
                              TarvekServiceResponseBlock block) {
    // The callback holds its own copy of the account pointer, as it is needed again when the
    // answer arrives.
    start(makeRequest(method, path, parameters, account),
          [this, method, path, account, block = std::move(block)](const HttpResponse& response) {
              handle(method, path, response, account, block);
          });
}

void TarvekService::handle(int method, const QString& path, const HttpResponse& response, const AccountPtr& account,
                           const TarvekServiceResponseBlock& block) {
    if (!response.ok()) {
        qWarning("TarvekService %s %s failed: %s", qPrintable(methodName(method)), qPrintable(path),
                 qPrintable(response.error.debugString()));
        // Noted first: the notice is queued on the account's context ahead of
        // whatever the block queues there (a step's final save).
        noteError(response.error, QJsonValue(), account);
        if (block) block(false, QJsonValue(), response.error);
        return;
    }
    const QJsonValue& answer = response.json;
    const QJsonObject object = answer.toObject();
    // An answer without the key, or one that is no object, such as a plain array, still counts as
    // success. The block gets it as it came and must check its shape itself.
    if (!answer.isObject() || !object.contains(QStringLiteral("success"))) {
        qWarning("request did not include a 'success' value: %s", qPrintable(path));
        if (block) block(true, answer, platform::Error());
        return;
    }
    // Goes through QVariant because QJsonValue::toBool() would turn a number such as 1 into false.
    if (object.value(QStringLiteral("success")).toVariant().toBool()) {
        if (block) block(true, answer, platform::Error());
        return;
    }
    // Undefined when the answer has no "errors"; the block then learns of the refusal from its
    // false alone.
    const QJsonValue errors = object.value(QStringLiteral("errors"));
    noteError(platform::Error(), errors, account);
    if (block) block(false, errors, platform::Error());
}

void TarvekService::noteError(const platform::Error& error, const QJsonValue& serverErrors, const AccountPtr& account) {
    if (!account) {
        qWarning("couldn't note error as there was no account specified: error = %s / serverErrors = %s",
                 error.isNull() ? "(null)" : qPrintable(error.debugString()), qPrintable(outside_text::cut(serverErrors)));
        return;
    }
    // An account without a context has no queue to go through, so it is told directly on the
    // calling thread.
    auto* context = account->context();
    if (!context) {
        account->noteError(error, serverErrors);
        return;
    }
    // The account belongs to its context's queue, which may be an import step's.
    tvk_performBlock(context->shared_from_this(), [account, error, serverErrors](const ManagedObjectContextPtr& c) {
        if (c) account->noteError(error, serverErrors);
    });
}

void TarvekService::requestPasswordResetForEmail(const QString& email, TarvekServiceResponseBlock block) {
    // With no account given, the request carries no credentials; the email in the parameters says
    // whose password is meant.
    postPath(QStringLiteral("users/request_password_reset"), {{QStringLiteral("email"), email}}, nullptr, std::move(block));
}

void TarvekService::createAccount(const QString& email, const QString& password, const QString& currencyCode,
                                  TarvekServiceResponseBlock block) {
    // The brackets are part of flat keys; the map itself is not nested.
    postPath(QStringLiteral("users"),
             {{QStringLiteral("user[email]"), email},
              {QStringLiteral("user[password]"), password},
              {QStringLiteral("user[currency_code]"), currencyCode}},
             nullptr, std::move(block));
}

void TarvekService::validateLogin(const QString& email, const QString& password, TarvekServiceResponseBlock block) {
    if (email.isEmpty() || password.isEmpty()) {
        // Answers without a request, but still later and on the main queue, so that the block does
        // not run inside this call. It gets neither errors nor a transport error, just false.
        platform::DispatchQueue::main().async([block = std::move(block)] {
            if (block) block(false, QJsonValue(), platform::Error());
        });
        return;
    }
    // The login to be checked travels as parameters, not as the request's credentials.
    postPath(QStringLiteral("users/verify"), {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}, nullptr,
             std::move(block));
}
