#include "common/download_import/reload_product_data_step.h"

#include "common/download_import/import_notifications.h"

#include "common/model/tvk_product.h"

#include "platform/foundation/notification_center.h"

void ReloadProductDataStep::runStep() {
    // On its manager's behalf: the windows of that manager hear it.
    platform::NotificationCenter::defaultCenter().post(KXProductDataUpdatedNotification,
                                                       tvk_importRunSender(importManager().get()));
    done();
}
