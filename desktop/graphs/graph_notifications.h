#pragma once
// Notifications the graph views post on the default centre.

#include <QString>

// A graph hosting view is about to be hidden; its object is the view. Open graph
// tooltips close.
inline const QString TVKGraphWillHideNotification = QStringLiteral("TVKGraphWillHideNotification");
