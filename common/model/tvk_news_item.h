#pragma once
// The TVKNewsItem entity class: its stored values are read and set through the generated
// TVKNewsItemBase; behaviour of its own goes here.

#include "common/model/entities/tvk_news_item_base.h"

class TVKNewsItem : public TVKNewsItemBase {
protected:
    TVKNewsItem() = default;
};
