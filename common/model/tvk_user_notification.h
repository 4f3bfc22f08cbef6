#pragma once
// The TVKUserNotification entity class: its stored values are read and set through the generated
// TVKUserNotificationBase; behaviour of its own goes here.

#include "common/model/entities/tvk_user_notification_base.h"

class TVKUserNotification : public TVKUserNotificationBase {
protected:
    TVKUserNotification() = default;
};
