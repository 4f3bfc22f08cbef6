#pragma once
// The TVKAppRankingHour entity class: a product's position in one chart at one hour.

#include "common/model/entities/tvk_app_ranking_hour_base.h"

class TVKAppRankingHour : public TVKAppRankingHourBase {
public:
    // "AppRanking -> productName: … rank: … objectDescription: …", for logs.
    QString description() const override;

protected:
    TVKAppRankingHour() = default;
};
