// Connect accounts on the maker's service.
#include "common/services/tarvek/tarvek_service.h"

#include "common/framework/utilities/formatting/checked_numbers.h"

#include <QJsonObject>

// Sends the connect-account requests through getPath and postPath, so authorization, the answer
// envelope and account notices work here as in getOrPost, and the caller's block is handed on
// untouched. The changing calls wrap their values under one key of the POST parameters. Reading
// "request_ids" is a separate step with no shared state: the caller passes that one value of an
// answer to requestIdsIn, not the whole answer.
void TarvekService::loadConnectAccounts(const AccountPtr& account, TarvekServiceResponseBlock block) {
    getPath(QStringLiteral("connect_accounts"), {}, account, std::move(block));
}

void TarvekService::createConnectAccounts(const QVariantList& values, const AccountPtr& account,
                                          TarvekServiceResponseBlock block) {
    postPath(QStringLiteral("connect_accounts"), {{QStringLiteral("connect_accounts"), values}}, account, std::move(block));
}

void TarvekService::deleteConnectAccount(const QString& uuid, const AccountPtr& account, TarvekServiceResponseBlock block) {
    postPath(QStringLiteral("connect_accounts/delete"), {{QStringLiteral("uuid"), uuid}}, account, std::move(block));
}

void TarvekService::updateConnectAccount(const QVariantMap& values, const AccountPtr& account, TarvekServiceResponseBlock block) {
    postPath(QStringLiteral("connect_accounts/update"), {{QStringLiteral("connect_account"), values}}, account, std::move(block));
}

QMap<qint64, qint64> TarvekService::requestIdsIn(const QJsonValue& requestIds) {
    QMap<qint64, qint64> out;
    // Anything but an object, a missing value included, becomes an empty object here, so the
    // result is an empty map and nothing is logged.
    const QJsonObject object = requestIds.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool keyOk = false;
        const qint64 accountId = it.key().toLongLong(&keyOk);
        // The type is tested first, so null or a number sent as text, such as "345", counts as
        // unreadable.
        const std::optional<qint64> requestId = it.value().isDouble() ? kxf_checkedInteger(it.value()) : std::nullopt;
        // A key that is not a number converts to 0, so without keyOk such entries would land under
        // account id 0. For example, {"12": 345, "x": 6} gives only 12 to 345.
        if (keyOk && requestId) {
            out.insert(accountId, *requestId);
        } else {
            qWarning("Unreadable request id for connect account %s: %s", qPrintable(it.key()),
                     qPrintable(it.value().toVariant().toString()));
        }
    }
    return out;
}
