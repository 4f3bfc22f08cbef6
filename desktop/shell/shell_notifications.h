#pragma once
// Notifications the account windows post on the default centre.

#include <QString>

// A module (not the placeholder) became the visible one; the object is the account
// window's top-level widget, no user info. A widget's zoom closes.
inline const QString KXModuleChangedNotification = QStringLiteral("KXModuleChangedNotification");
