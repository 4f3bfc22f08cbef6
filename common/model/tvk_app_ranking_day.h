#pragma once
// The TVKAppRankingDay entity class: its stored values are read and set through the generated
// TVKAppRankingDayBase; behaviour of its own goes here.

#include "common/model/entities/tvk_app_ranking_day_base.h"

class TVKAppRankingDay : public TVKAppRankingDayBase {
protected:
    TVKAppRankingDay() = default;
};
