#pragma once
// The TVKCompetitiveRankingDay entity class: its stored values are read and set through the generated
// TVKCompetitiveRankingDayBase; behaviour of its own goes here.

#include "common/model/entities/tvk_competitive_ranking_day_base.h"

class TVKCompetitiveRankingDay : public TVKCompetitiveRankingDayBase {
protected:
    TVKCompetitiveRankingDay() = default;
};
