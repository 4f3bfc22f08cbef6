// A model file using its own layer and the ones below it: allowed.
#include "common/model/tvk_product.h"
#include "common/money/currency_converter.h"
#include "common/framework/utilities/dates/date_extensions.h"
#include "platform/store/managed_object_context.h"
#include <QString>
