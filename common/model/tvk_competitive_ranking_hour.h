#pragma once
// The TVKCompetitiveRankingHour entity class: its stored values are read and set through the generated
// TVKCompetitiveRankingHourBase; behaviour of its own goes here.

#include "common/model/entities/tvk_competitive_ranking_hour_base.h"

class TVKCompetitiveRankingHour : public TVKCompetitiveRankingHourBase {
protected:
    TVKCompetitiveRankingHour() = default;
};
