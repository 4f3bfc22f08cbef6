#include "common/download_import/steps_service/service_download_steps.h"

#include "common/download_import/steps_service/download_currencies_step.h"
#include "common/download_import/steps_service/download_iads_step.h"
#include "common/download_import/steps_service/download_notifications_step.h"
#include "common/download_import/steps_service/download_reports_step.h"

namespace service_download_steps {

void addTo(ImportStepFactory& factory) {
    using Document = ImportStepFactory::Document;
    using StepPtr = ImportStepFactory::StepPtr;
    factory.downloadCurrencies = [](const Document& document) -> StepPtr {
        return ImportStep::stepWithDocument<DownloadCurrenciesStep>(document);
    };
    factory.downloadReportsAndPayments = [](const Document& document) -> StepPtr {
        return ImportStep::stepWithDocument<DownloadReportsAndPaymentsStep>(document);
    };
    factory.downloadIAds = [](const Document& document) -> StepPtr {
        return ImportStep::stepWithDocument<DownloadIAdsStep>(document);
    };
    factory.downloadUserNotifications = [](const Document& document) -> StepPtr {
        return ImportStep::stepWithDocument<DownloadUserNotificationsStep>(document);
    };
}

}  // namespace service_download_steps
