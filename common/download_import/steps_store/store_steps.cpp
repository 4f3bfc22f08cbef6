#include "common/download_import/steps_store/store_steps.h"

#include "common/download_import/import_step_factory.h"
#include "common/download_import/steps_store/download_icons_step.h"
#include "common/download_import/steps_store/download_rankings_step.h"
#include "common/download_import/steps_store/download_reviews_step.h"
#include "common/services/public_store/itunes_service.h"

void tvk_addStoreStepMakers(ImportStepFactory& factory) {
    using StepPtr = ImportStepFactory::StepPtr;
    using Document = ImportStepFactory::Document;
    factory.downloadRankings = [](const Document& document, const ImportStepFactory::ProductIds& productIds,
                                  bool forceDownload) -> StepPtr {
        return DownloadRankingsStep::stepWithProductIds(productIds, forceDownload, document);
    };
    factory.downloadReviews = [](const Document& document, const ImportStepFactory::ProductIds& productIds,
                                 bool forceDownload) -> StepPtr {
        return DownloadReviewsStep::stepWithProductIds(productIds, forceDownload, document);
    };
    factory.downloadIcons = [](const Document& document, bool forceUpdateIcons) -> StepPtr {
        return DownloadIconsStep::stepWithForceUpdateIcons(forceUpdateIcons, document);
    };
    TVKITunesService::installCompetitorLookup();
}
