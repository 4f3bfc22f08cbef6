/*
 * Fills three maker slots of an import step factory with lambdas for the rankings, reviews and
 * icons steps. No step is made here: each call of a maker creates one through the step class's own
 * static function, gives it the remote services and returns it as the factory's common pointer
 * type.
 */
#include "common/download_import/steps_store/store_steps.h"

#include "common/download_import/import_step_factory.h"
#include "common/download_import/steps_store/download_icons_step.h"
#include "common/download_import/steps_store/download_rankings_step.h"
#include "common/download_import/steps_store/download_reviews_step.h"

// The lambdas capture remotes by copy because they outlive this call; a captured reference could
// dangle by the time a step is made.
void tvk_addStoreStepMakers(ImportStepFactory& factory, const RemoteServicesPtr& remotes) {
    using StepPtr = ImportStepFactory::StepPtr;
    using Document = ImportStepFactory::Document;
    factory.downloadRankings = [remotes](const Document& document, const ImportStepFactory::ProductIds& productIds,
                                         bool forceDownload) -> StepPtr {
        auto step = DownloadRankingsStep::stepWithProductIds(productIds, forceDownload, document);
        step->setRemotes(remotes);
        return step;
    };
    factory.downloadReviews = [remotes](const Document& document, const ImportStepFactory::ProductIds& productIds,
                                        bool forceDownload) -> StepPtr {
        auto step = DownloadReviewsStep::stepWithProductIds(productIds, forceDownload, document);
        // Set before the step is handed out, so whoever receives it never holds one that was not
        // given its remotes.
        step->setRemotes(remotes);
        return step;
    };
    factory.downloadIcons = [remotes](const Document& document, bool forceUpdateIcons) -> StepPtr {
        auto step = DownloadIconsStep::stepWithForceUpdateIcons(forceUpdateIcons, document);
        step->setRemotes(remotes);
        return step;
    };
}
