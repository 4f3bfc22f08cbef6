#include "common/download_import/cache_steps.h"

#include "common/document/message_log.h"
#include "common/document/tvk_document.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/analytics/calculations.h"
#include "common/model/context_defaults.h"
#include "common/money/context_rate_source.h"
#include "common/money/currency_converter.h"
#include "common/model/tvk_connect_account.h"
#include "common/model/tvk_property.h"
#include "common/model/tvk_tarvek_account.h"

#include "platform/foundation/dispatch_queue.h"
#include "platform/foundation/file_writer.h"

std::shared_ptr<TVKProperty> tvk_totalsOutOfDateMark(const ManagedObjectContextPtr& context) {
    return context ? tvk_findFirstInContext<TVKProperty>(context, QStringLiteral("name == %@"), {kTotalsOutOfDatePropertyName})
                   : nullptr;
}

bool tvk_markTotalsOutOfDate(const ManagedObjectContextPtr& context, platform::Error* error) {
    if (!context || tvk_totalsOutOfDateMark(context)) return true;
    const auto mark = tvk_insertIntoContext<TVKProperty>(context);
    if (!mark) return false;
    mark->setName(kTotalsOutOfDatePropertyName);
    mark->setValue(1);
    return tvk_save(context, error);
}

bool tvk_totalsOutOfDate(const ManagedObjectContextPtr& context) { return tvk_totalsOutOfDateMark(context) != nullptr; }

std::shared_ptr<CalculateDailyDataStep> CalculateDailyDataStep::stepWithFullRebuild(bool fullRebuild,
                                                                                    const std::weak_ptr<TVKDocument>& document) {
    auto step = stepWithDocument<CalculateDailyDataStep>(document);
    step->setFullRebuild(fullRebuild);
    return step;
}

void CalculateDailyDataStep::runStep() {
    updateProgressMessage(QStringLiteral("Updating caches..."), true);
    calculateDailyData();
}

void CalculateDailyDataStep::calculateDailyData() {
    const ManagedObjectContextPtr& ctx = context();
    if (const auto owner = ctx ? TVKTarvekAccount::sharedAccountForContext(ctx) : nullptr) {
        const auto accounts = owner->connectAccounts();
        if (!accounts.isEmpty()) {
            // One converter for all accounts: they share the step's context and its rates.
            const std::shared_ptr<CurrencyConverter> converter = tvk_currencyConverterForContext(ctx);
            for (const auto& account : accounts) {
                if (!account) continue;
                if (auto calculations = Calculations::calculationsWithAccount(account, converter)) {
                    // A quit must not wait for the rest of a long rebuild.
                    calculations->setShouldStop([this] { return stepCancelled(); });
                    calculations->updateCacheWithFullRebuild(m_fullRebuild);
                }
                // Half rebuilt: the mark stays, so the next start rebuilds whatever was saved along the way.
                if (stepCancelled()) return;
            }
        }
    }
    // Gone in the same save as the totals.
    if (const auto mark = tvk_totalsOutOfDateMark(ctx)) ctx->deleteObject(mark);
    done();
}

void RetryFailedBackupsStep::logBackupsWithoutRoom(const ReportStore& store) {
    std::shared_ptr<MessageLog> log;
    if (const auto host = importManager()) platform::DispatchQueue::main().sync([&] { log = host->messageLog(); });
    if (!log) return;
    const qsizetype count = store.failedBackups().size();
    log->addError(platform::Error::make(QStringLiteral("TarvekImport"), 3,
                                        QStringLiteral("The disk is full: %1 of the reports could not be copied to %2; they "
                                                       "are copied again after the next download.")
                                            .arg(count)
                                            .arg(store.backupPath())),
                  kBackupsWithoutRoomTitle);
}

void RetryFailedBackupsStep::runStep() {
    // Without the document there is no data folder to look in; the step still ends.
    if (const auto doc = document(); doc && !doc->url().isEmpty()) {
        ReportStore store(doc->url(), &tvk_userDefaultsForContext(doc->managedObjectContext()));
        platform::Error failure;
        store.retryFailedBackups(&failure);
        // A backup is left out for want of room only where the person hears of it:
        // other failures (a folder gone for now) are retried quietly after each run.
        if (platform::isDiskFull(failure)) logBackupsWithoutRoom(store);
    }
    done();
}
