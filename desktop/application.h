#pragma once
#include <QString>

namespace desktop {
// The application's name as the user sees it.
QString applicationName();
}  // namespace desktop
