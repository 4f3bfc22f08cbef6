/*
 * Fetches the service's notices for the signed-in account and puts them in place of the stored
 * ones. runStep starts the call; its callback moves on to the context's queue, where the old rows
 * are cleared before the new ones are inserted, as the other order would delete what had just been
 * stored. Each of these moves asks again whether the step was cancelled, and a run cancelled after
 * the call has started ends without done().
 */
#include "common/download_import/steps_service/download_notifications_step.h"

#include "common/download_import/steps_service/service_failure.h"
#include "common/services/remote/outside_text.h"

#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_tarvek_account.h"
#include "common/model/tvk_user_notification.h"

#include "platform/foundation/clock.h"

#include <QHash>

void DownloadUserNotificationsStep::onCancel() {
    if (remotes()) remotes()->service()->cancelAll();
}

void DownloadUserNotificationsStep::runStep() {
    updateProgressMessage(kProgressMessage, true);
    const auto account = TVKTarvekAccount::sharedAccountForContext(context());
    if (!account || !account->loggedIn()) {
        qInfo("DownloadUserNotificationsStep: not signed in to the service");
        markNotRun(kImportStepNotSignedIn);
        done();
        return;
    }
    if (failedWithoutRemotes()) return;
    // The callbacks hold this pointer, so the step stays alive until the last of them is gone.
    const auto self = std::static_pointer_cast<DownloadUserNotificationsStep>(shared_from_this());
    remotes()->service()->downloadNotifications(
        account, [self](bool success, const QJsonValue& result, const platform::Error& failure) {
            if (self->stepCancelled()) return;
            if (!success) {
                // The stored notices stay; the client has noted this failure among them.
                self->markFailed(service_failure::make(QStringLiteral("The notifications"), failure, result));
                self->done();
                return;
            }
            self->context()->perform([self, result] {
                if (self->stepCancelled()) return;
                self->clearOldNotifications();
                self->processNotifications(result);
                // processNotifications returns early when cancelled, hence one more look before
                // done().
                if (!self->stepCancelled()) self->done();
            });
        });
}

bool DownloadUserNotificationsStep::isFailureNotice(const TVKUserNotification& notice) {
    // A notice that carries a service id is never taken for a local failure, whatever its kind.
    if (notice.tarvekId()) return false;
    const QString kind = notice.errorType();
    return kind == TVKTarvekAccount::connectionErrorKind() || kind == TVKTarvekAccount::serverErrorKind();
}

void DownloadUserNotificationsStep::clearOldNotifications() {
    const auto notices = tvk_findInContext<TVKUserNotification>(context(), QString(), {});
    if (!notices) return;
    const platform::Date since = runStartDate();
    ManagedObjectList doomed;
    for (const auto& notice : *notices) {
        // The failures this run met are news the user has not seen yet.
        const platform::Date noted = notice->clientDate();
        // With a run start of 100, a failure noted at 100 or 130 stays, while one at 99 or without
        // a date goes. Without a known start each recorded failure stays, as none can be told to
        // be old.
        if (isFailureNotice(*notice) && (since.isNull() || (!noted.isNull() && !(noted < since)))) continue;
        doomed << notice;
    }
    tvk_deleteObjectsInArray(context(), doomed);
}

void DownloadUserNotificationsStep::processNotifications(const QJsonValue& answer) {
    const ManagedObjectContextPtr ctx = context();
    QList<QJsonValue> malformed;
    const QList<TarvekService::Notice> notices = TarvekService::noticesIn(answer, &malformed);
    outside_text::LeftOut leftOut(QStringLiteral("User notifications"));
    for (const QJsonValue& record : malformed) leftOut.add(QStringLiteral("malformed: %1").arg(outside_text::cut(record)));
    leftOut.log();
    const auto owner = TVKTarvekAccount::sharedAccountForContext(ctx);
    QHash<QString, std::shared_ptr<TVKConnectAccount>> accountsByUuid;
    if (const auto accounts = tvk_findInContext<TVKConnectAccount>(ctx, QString(), {}))
        for (const auto& account : *accounts) accountsByUuid.insert(account->uuid(), account);
    for (const TarvekService::Notice& notice : notices) {
        if (stepCancelled()) return;
        auto row = tvk_insertIntoContext<TVKUserNotification>(ctx);
        if (!row) continue;
        row->setTarvekAccount(owner);
        // An account uuid the store does not hold gives a null pointer here, so the row is kept
        // without a link.
        if (notice.accountUuid) row->setConnectAccount(accountsByUuid.value(*notice.accountUuid));
        row->setErrorType(notice.errorType);
        row->setMessage(notice.message);
        row->setSeverity(notice.severity);
        // The client date is the time of storing; the service's own date is set below only when
        // the record has one.
        row->setClientDate(platform::Clock::current().now());
        if (notice.tarvekId) row->setTarvekId(*notice.tarvekId);
        if (notice.dateTimestamp) row->setServerDate(platform::Date::fromUnixSeconds(*notice.dateTimestamp));
    }
}
