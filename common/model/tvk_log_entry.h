#pragma once
// The TVKLogEntry entity class: its stored values are read and set through the generated
// TVKLogEntryBase; behaviour of its own goes here.

#include "common/model/entities/tvk_log_entry_base.h"

class TVKLogEntry : public TVKLogEntryBase {
protected:
    TVKLogEntry() = default;
};
