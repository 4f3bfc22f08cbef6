#pragma once
// The TVKCompetitiveRankingHour entity class: a competitor app's position in one chart
// at one hour.

#include "common/model/entities/tvk_competitive_ranking_hour_base.h"

class TVKCompetitiveRankingHour : public TVKCompetitiveRankingHourBase {
public:
    // The competitor's object id.
    platform::store::ObjectId productId() const override;

protected:
    TVKCompetitiveRankingHour() = default;
};
