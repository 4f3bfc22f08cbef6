#pragma once
// The TVKBackgroundRequest entity class: its stored values are read and set through the generated
// TVKBackgroundRequestBase; behaviour of its own goes here.

#include "common/model/entities/tvk_background_request_base.h"

class TVKBackgroundRequest : public TVKBackgroundRequestBase {
protected:
    TVKBackgroundRequest() = default;
};
