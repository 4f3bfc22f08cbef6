/*
 * Supplies the name from a string fixed in the code, without translation.
 */
#include "desktop/application.h"

namespace desktop {
QString applicationName() { return QStringLiteral("Tarvek"); }
}  // namespace desktop
