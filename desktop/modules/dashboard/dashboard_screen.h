#pragma once
// Kept for the includes that still name the Dashboard module's earlier header.
#include "desktop/modules/dashboard/dashboard_module.h"
