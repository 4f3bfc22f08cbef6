/*
 * Fills four makers of a step factory with closures that share the same remotes. Nothing is made
 * here: a step comes into being when a maker is called with a document.
 */
#include "common/download_import/steps_service/service_download_steps.h"

#include "common/download_import/steps_service/download_currencies_step.h"
#include "common/download_import/steps_service/download_iads_step.h"
#include "common/download_import/steps_service/download_notifications_step.h"
#include "common/download_import/steps_service/download_reports_step.h"

namespace service_download_steps {

namespace {

template <class Step>
ImportStepFactory::Make makerOf(const RemoteServicesPtr& remotes) {
    // The remotes are captured by value because the maker can be called after addTo has returned,
    // when a reference to its parameter could dangle.
    return [remotes](const ImportStepFactory::Document& document) -> ImportStepFactory::StepPtr {
        auto step = ImportStep::stepWithDocument<Step>(document);
        // Set before the step is handed out, so the caller receives it with its remotes already in
        // place.
        step->setRemotes(remotes);
        return step;
    };
}

}  // namespace

void addTo(ImportStepFactory& factory, const RemoteServicesPtr& remotes) {
    factory.downloadCurrencies = makerOf<DownloadCurrenciesStep>(remotes);
    factory.downloadReportsAndPayments = makerOf<DownloadReportsAndPaymentsStep>(remotes);
    factory.downloadIAds = makerOf<DownloadIAdsStep>(remotes);
    factory.downloadUserNotifications = makerOf<DownloadUserNotificationsStep>(remotes);
}

}  // namespace service_download_steps
