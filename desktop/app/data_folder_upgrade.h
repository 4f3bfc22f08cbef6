#pragma once
// The data folder's take-over at start lives below the windows, so that the headless
// upgrade run shares it.
#include "common/migration/data_folder_upgrade.h"
