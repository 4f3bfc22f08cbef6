#include "common/download_import/reload_product_data_step.h"

#include "common/model/tvk_product.h"

#include "platform/foundation/notification_center.h"

void ReloadProductDataStep::runStep() {
    platform::NotificationCenter::defaultCenter().post(KXProductDataUpdatedNotification, this);
    done();
}
