// A model file reaching up into the import: the layer check must refuse it.
#include "common/model/tvk_product.h"
#include "common/download_import/import_manager.h"
