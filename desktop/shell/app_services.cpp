/*
 * Ties the run events a window hears to this value's own manager.
 */
#include "desktop/shell/app_services.h"

#include "common/download_import/import_manager.h"

ImportRunEvents AppServices::importRuns() const { return ImportRunEvents(importManager.get()); }
