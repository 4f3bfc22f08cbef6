#pragma once
// Kept for the includes that still name the Stats module's earlier header.
#include "desktop/modules/stats/stats_module.h"
