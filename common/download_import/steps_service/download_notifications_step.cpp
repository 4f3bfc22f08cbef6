#include "common/download_import/steps_service/download_notifications_step.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"

#include "platform/foundation/clock.h"

#include <QHash>
#include <QJsonDocument>

void DownloadUserNotificationsStep::onCancel() {
    if (remotes()) remotes()->service()->cancelAll();
}

void DownloadUserNotificationsStep::runStep() {
    updateProgressMessage(kProgressMessage, true);
    const auto account = TVKTarvekAccount::sharedAccountForContext(context());
    if (!account || !account->loggedIn()) {
        qInfo("DownloadUserNotificationsStep: not signed in to the service");
        done();
        return;
    }
    if (failedWithoutRemotes()) return;
    const auto self = std::static_pointer_cast<DownloadUserNotificationsStep>(shared_from_this());
    remotes()->service()->downloadNotifications(
        account, [self](bool success, const QJsonValue& result, const platform::Error&) {
            if (self->stepCancelled()) return;
            if (!success) {
                self->done();
                return;
            }
            self->context()->perform([self, result] {
                if (self->stepCancelled()) return;
                self->clearOldNotifications();
                self->processNotifications(result);
                if (!self->stepCancelled()) self->done();
            });
        });
}

void DownloadUserNotificationsStep::clearOldNotifications() {
    tvk_deleteAllFromContext(TVKUserNotification::tvk_entityName(), context());
}

void DownloadUserNotificationsStep::processNotifications(const QJsonValue& answer) {
    const ManagedObjectContextPtr ctx = context();
    QList<QJsonValue> malformed;
    const QList<TarvekService::Notice> notices = TarvekService::noticesIn(answer, &malformed);
    for (const QJsonValue& record : malformed)
        qWarning("Malformed user notification received from the server: %s",
                 QJsonDocument::fromVariant(record.toVariant()).toJson(QJsonDocument::Compact).constData());
    const auto owner = TVKTarvekAccount::sharedAccountForContext(ctx);
    QHash<QString, std::shared_ptr<TVKConnectAccount>> accountsByUuid;
    if (const auto accounts = tvk_findInContext<TVKConnectAccount>(ctx, QString(), {}))
        for (const auto& account : *accounts) accountsByUuid.insert(account->uuid(), account);
    for (const TarvekService::Notice& notice : notices) {
        if (stepCancelled()) return;
        auto row = tvk_insertIntoContext<TVKUserNotification>(ctx);
        if (!row) continue;
        row->setTarvekAccount(owner);
        if (notice.accountUuid) row->setConnectAccount(accountsByUuid.value(*notice.accountUuid));
        row->setErrorType(notice.errorType);
        row->setMessage(notice.message);
        row->setSeverity(qint64(notice.severity));
        row->setClientDate(platform::Clock::current().now());
        if (notice.tarvekId) row->setTarvekId(*notice.tarvekId);
        if (notice.dateTimestamp) row->setServerDate(platform::Date::fromUnixSeconds(*notice.dateTimestamp));
    }
}
