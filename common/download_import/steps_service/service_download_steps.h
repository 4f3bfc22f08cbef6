#pragma once
// The makers of the steps that download an account's data from the maker's
// service (exchange rates, reports and payments, iAds, notices), added to a step
// factory as one group.

#include "common/download_import/import_step_factory.h"

namespace service_download_steps {

// Fills the factory's makers of the four steps, each step given the remote services.
void addTo(ImportStepFactory& factory, const RemoteServicesPtr& remotes);

}  // namespace service_download_steps
