#pragma once
// The TVKAppRankingHour entity class: its stored values are read and set through the generated
// TVKAppRankingHourBase; behaviour of its own goes here.

#include "common/model/entities/tvk_app_ranking_hour_base.h"

class TVKAppRankingHour : public TVKAppRankingHourBase {
protected:
    TVKAppRankingHour() = default;
};
