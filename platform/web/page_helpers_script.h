#pragma once
// The few page helpers the driver's scripts are written with ($$, $, $A,
// Event.observe, Element#up, Array#size), as a script of our own.

#include <QString>

namespace platform::web {

QString pageHelpersScript();

}  // namespace platform::web
