#pragma once
// The TVKAppRanking entity class: its stored values are read and set through the generated
// TVKAppRankingBase; behaviour of its own goes here.

#include "common/model/entities/tvk_app_ranking_base.h"

class TVKAppRanking : public TVKAppRankingBase {
protected:
    TVKAppRanking() = default;
};
