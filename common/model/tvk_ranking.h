#pragma once
// The TVKRanking entity class: its stored values are read and set through the generated
// TVKRankingBase; behaviour of its own goes here.

#include "common/model/entities/tvk_ranking_base.h"

class TVKRanking : public TVKRankingBase {
protected:
    TVKRanking() = default;
};
