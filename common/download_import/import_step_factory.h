#pragma once
// The makers of the steps the import manager's entry points queue. The manager
// knows the steps only through these makers; each group of steps fills its own
// (service_download_steps, tvk_addStoreStepMakers), and standard() puts every
// group of this build together.

#include "common/download_import/import_step.h"

#include "platform/store/object_id.h"

#include <QSet>

#include <functional>
#include <memory>

struct ImportFilePresenters;

// A maker left empty (a step not available) is left out of every group.
struct ImportStepFactory {
    using Document = std::weak_ptr<TVKDocument>;
    using StepPtr = std::shared_ptr<ImportStep>;
    using Make = std::function<StepPtr(const Document&)>;
    using ProductIds = QSet<platform::store::ObjectId>;

    Make downloadCurrencies;
    Make downloadReportsAndPayments;
    Make downloadIAds;
    Make downloadUserNotifications;
    Make retryFailedBackups;
    std::function<StepPtr(const Document&, bool fullRebuild)> calculateDailyData;
    std::function<StepPtr(const Document&, bool forceUpdateIcons)> downloadIcons;
    Make presentBadReports;
    Make reloadProductData;  // ReloadProductDataStep unless replaced
    // The product ids of a group; an empty set stands for all regular products.
    std::function<StepPtr(const Document&, const ProductIds& productIds, bool forceDownload)> downloadRankings;
    std::function<StepPtr(const Document&, const ProductIds& productIds, bool forceDownload)> downloadReviews;
    std::function<StepPtr(const Document&, const platform::store::ObjectId& account, bool showAccountList)> importFile;
    Make forceReimport;
    // Whether the document's report store holds reports (read in the given
    // main-queue context). Without it no re-import is ever judged necessary.
    std::function<bool(const Document&, const ManagedObjectContextPtr&)> hasStoredReports;

    // Every maker this build has (standard_step_factory.cpp). The steps that ask
    // the user (the import from files and the forced re-import) get the windows'
    // presenters; without them those steps cancel the run. The downloads get the
    // remote services, and are left out without them.
    static ImportStepFactory standard(RemoteServicesPtr remotes = nullptr);
    static ImportStepFactory standard(const ImportFilePresenters& presenters, RemoteServicesPtr remotes = nullptr);
};
