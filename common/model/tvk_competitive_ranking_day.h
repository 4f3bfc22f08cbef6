#pragma once
// The TVKCompetitiveRankingDay entity class: a competitor app's position in one chart
// for one day.

#include "common/model/entities/tvk_competitive_ranking_day_base.h"

class TVKCompetitiveRankingDay : public TVKCompetitiveRankingDayBase {
public:
    // The competitor's object id.
    platform::store::ObjectId productId() const override;

protected:
    TVKCompetitiveRankingDay() = default;
};
