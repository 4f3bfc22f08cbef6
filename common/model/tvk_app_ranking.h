#pragma once
// The TVKAppRanking entity class: a ranking of one of the user's own products (the
// parent of the day and hour rows).

#include "common/model/entities/tvk_app_ranking_base.h"

class TVKAppRanking : public TVKAppRankingBase {
public:
    // The ranked product's shown name; null without a product.
    QString productName() const;
    platform::store::ObjectId productId() const override;

protected:
    TVKAppRanking() = default;
    QStringList keyPathsForValuesAffectingKey(const QString& key) const override;
};
