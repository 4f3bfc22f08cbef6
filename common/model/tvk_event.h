#pragma once
// The TVKEvent entity class: its stored values are read and set through the generated
// TVKEventBase; behaviour of its own goes here.

#include "common/model/entities/tvk_event_base.h"

class TVKEvent : public TVKEventBase {
protected:
    TVKEvent() = default;
};
