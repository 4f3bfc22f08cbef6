/*
 * Runs a chain in which each step starts from the success branch of the one before: verify the
 * login, store the account in the document's context, load the connect accounts, merge them into
 * the document. A step that fails ends the chain by completing with false and a text. Problems
 * found before the login call or inside root->perform go through fail; the callbacks of the
 * service and of the merge call the completion directly.
 */
#include "shelf/common/download_import/steps_service/service_sign_in.h"

#include "common/document/tvk_document.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/services/tarvek/tarvek_service.h"

#include "platform/foundation/dispatch_queue.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace service_sign_in {

namespace {

// An error's own text wins; without one, an object or array answer is shown as compact JSON.
QString describe(const QJsonValue& result, const platform::Error& error) {
    if (!error.isNull()) return error.localizedDescription();
    return QString::fromUtf8(QJsonDocument::fromVariant(result.toVariant()).toJson(QJsonDocument::Compact));
}

// Posts the call instead of making it, so an early refusal reaches the completion only after
// signInAndSyncAccounts can return, and work inside root->perform need not know its thread.
void fail(const Completion& completion, const QString& problem) {
    platform::DispatchQueue::main().async([completion, problem] { completion(false, problem); });
}

}  // namespace

void signInAndSyncAccounts(const std::shared_ptr<TarvekService>& service, const std::shared_ptr<TVKDocument>& document,
                           const QString& email, const QString& password, Completion completion) {
    const ManagedObjectContextPtr root = document ? document->managedObjectContext() : nullptr;
    if (!root) {
        fail(completion, QStringLiteral("the data folder's store cannot be opened"));
        return;
    }
    if (!service) {
        fail(completion, QStringLiteral("no client of the maker's service was given"));
        return;
    }
    // Weak, so that waiting for the network does not keep the document alive; the last step locks
    // it again and fails if it is gone.
    const std::weak_ptr<TVKDocument> weakDocument = document;
    service->validateLogin(email, password, [=](bool success, const QJsonValue& result, const platform::Error& error) {
        if (!success) {
            completion(false, QStringLiteral("sign-in refused: ") + describe(result, error));
            return;
        }
        const QJsonObject answer = result.toObject();
        root->perform([=] {
            auto account =
                TVKTarvekAccount::sharedAccountForContext(root, answer.value(QStringLiteral("credentials")).toString(),
                                                          answer.value(QStringLiteral("credentials_digest")).toString());
            platform::Error keychainError;
            if (!account || !account->storeEmail(email, password, &keychainError)) {
                fail(completion, QStringLiteral("the password cannot be kept: ") + keychainError.localizedDescription());
                return;
            }
            account->makeActive();
            platform::Error saveError;
            if (!tvk_save(root, &saveError)) {
                fail(completion, QStringLiteral("the account cannot be saved: ") + saveError.localizedDescription());
                return;
            }
            // The account is already active and saved here, so a failure from now on reports false
            // but leaves that sign-in in place.
            service->loadConnectAccounts(account, [=](bool loaded, const QJsonValue& accounts, const platform::Error& loadError) {
                const auto doc = weakDocument.lock();
                if (!loaded || !doc) {
                    completion(false, QStringLiteral("the connect accounts cannot be loaded: ") + describe(accounts, loadError));
                    return;
                }
                doc->createOrUpdateLocalAccountsFromRemoteData({}, accounts.toObject().toVariantMap(),
                                                               [completion] { completion(true, QString()); });
            });
        });
    });
}

}  // namespace service_sign_in
