#include "common/download_import/import_notifications.h"

#include "common/model/tvk_product.h"

platform::NotificationCenter::Token ImportRunEvents::onNewData(Handler handler) const {
    return observe(KXProductDataUpdatedNotification, std::move(handler));
}

platform::NotificationCenter::Token ImportRunEvents::observe(const QString& name, Handler handler) const {
    // A null sender would hear every sender: without a manager there is nothing to hear.
    if (!m_sender || !handler) return {};
    return platform::NotificationCenter::defaultCenter().addObserver(name, m_sender, std::move(handler));
}
