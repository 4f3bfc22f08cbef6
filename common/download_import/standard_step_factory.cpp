// The step factory of this build: every group of steps puts in its own makers.
#include "common/download_import/import_step_factory.h"

#include "common/document/tvk_document.h"
#include "common/download_import/cache_steps.h"
#include "common/download_import/failed_report_step.h"
#include "common/download_import/import_file_step.h"
#include "common/download_import/reload_product_data_step.h"
#include "common/download_import/steps_reports/report_store.h"
#include "common/download_import/steps_service/service_download_steps.h"
#include "common/download_import/steps_store/store_steps.h"

ImportStepFactory ImportStepFactory::standard(RemoteServicesPtr remotes) {
    // Empty presenters go to the import and reimport steps; otherwise the factory is the same as
    // from the full overload.
    return standard(ImportFilePresenters{}, std::move(remotes));
}

ImportStepFactory ImportStepFactory::standard(const ImportFilePresenters& presenters, RemoteServicesPtr remotes) {
    // The makers set directly below are there even without remotes; the two service groups are
    // added just when remotes is set. The pointer is passed on without a move because the last
    // group needs it again.
    ImportStepFactory factory;
    // The downloads from the maker's service, as one group.
    if (remotes) service_download_steps::addTo(factory, remotes);
    factory.reloadProductData = [](const Document& document) -> StepPtr {
        return ImportStep::stepWithDocument<ReloadProductDataStep>(document);
    };
    factory.retryFailedBackups = [](const Document& document) -> StepPtr {
        return ImportStep::stepWithDocument<RetryFailedBackupsStep>(document);
    };
    // The rebuild choice arrives with each call, so one factory can make both kinds of step.
    factory.calculateDailyData = [](const Document& document, bool fullRebuild) -> StepPtr {
        return CalculateDailyDataStep::stepWithFullRebuild(fullRebuild, document);
    };
    factory.presentBadReports = [](const Document& document) -> StepPtr {
        return ImportStep::stepWithDocument<PresentBadReportsStep>(document);
    };
    // The presenters are captured by copy, since this maker is kept in the factory and may run
    // long after the caller's reference has ended.
    factory.importFile = [presenters](const Document& document, const platform::store::ObjectId& account,
                                      bool showAccountList) -> StepPtr {
        auto step = ImportFileStep::stepWithPreselectedAccountId(account, document);
        step->setShowAccountList(showAccountList);
        step->setPresenters(presenters);
        return step;
    };
    factory.hasStoredReports = [](const Document& document, const ManagedObjectContextPtr& context) {
        // Locking holds the document alive until the check is over; a document already gone, or a
        // null context, counts as having no stored reports.
        const auto doc = document.lock();
        if (!doc || !context) return false;
        bool has = false;
        // The call blocks until the block has run, which is why capturing locals by reference
        // works and the result is set before it is returned.
        context->performAndWait([&] { has = ReportStore(doc->url()).hasReportsWithContext(context); });
        return has;
    };
    factory.forceReimport = [presenters](const Document& document) -> StepPtr {
        auto step = ImportStep::stepWithDocument<ForceReimportStep>(document);
        // Switched off for the reimport alone; the import file maker above leaves this setting as
        // the step has it.
        step->setSaveContextWhenDone(false);
        step->setPresenters(presenters);
        return step;
    };
    // Rankings, reviews and icons: the public store and the ranking server.
    if (remotes) tvk_addStoreStepMakers(factory, remotes);
    return factory;
}
