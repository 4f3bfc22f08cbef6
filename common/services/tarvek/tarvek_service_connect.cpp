// Connect accounts on the maker's service.
#include "common/services/tarvek/tarvek_service.h"

#include <QJsonObject>

void TarvekService::loadConnectAccounts(const AccountPtr& account, TarvekServiceResponseBlock block) {
    getPath(QStringLiteral("connect_accounts"), {}, account, std::move(block));
}

void TarvekService::createConnectAccounts(const QVariantList& values, const AccountPtr& account,
                                          TarvekServiceResponseBlock block) {
    postPath(QStringLiteral("connect_accounts"), {{QStringLiteral("connect_accounts"), values}}, account,
             std::move(block));
}

void TarvekService::deleteConnectAccount(const QString& uuid, const AccountPtr& account,
                                         TarvekServiceResponseBlock block) {
    postPath(QStringLiteral("connect_accounts/delete"), {{QStringLiteral("uuid"), uuid}}, account, std::move(block));
}

void TarvekService::updateConnectAccount(const QVariantMap& values, const AccountPtr& account,
                                         TarvekServiceResponseBlock block) {
    postPath(QStringLiteral("connect_accounts/update"), {{QStringLiteral("connect_account"), values}}, account,
             std::move(block));
}

QMap<qint64, qint64> TarvekService::requestIdsIn(const QJsonValue& requestIds) {
    QMap<qint64, qint64> out;
    const QJsonObject object = requestIds.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool keyOk = false;
        const qint64 accountId = it.key().toLongLong(&keyOk);
        const QVariant value = it.value().toVariant();
        bool valueOk = false;
        const qint64 requestId = value.toLongLong(&valueOk);
        if (keyOk && valueOk && it.value().isDouble()) out.insert(accountId, requestId);
    }
    return out;
}
