#pragma once
// The makers of the steps that work with the public store and the ranking server
// (rankings, reviews, icons), added to a factory as one group, each step given the
// remote services.

#include "common/services/remote/remote_services.h"

struct ImportStepFactory;

void tvk_addStoreStepMakers(ImportStepFactory& factory, const RemoteServicesPtr& remotes);
