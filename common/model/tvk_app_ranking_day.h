#pragma once
// The TVKAppRankingDay entity class: a product's position in one chart for one day.

#include "common/model/entities/tvk_app_ranking_day_base.h"

class TVKAppRankingDay : public TVKAppRankingDayBase {
public:
    // "AppRanking -> productName: … max rank: … median rank: … min rank: …
    // objectDescription: …", for logs.
    QString description() const override;

protected:
    TVKAppRankingDay() = default;
};
