#pragma once
// The TVKReview entity class: its stored values are read and set through the generated
// TVKReviewBase; behaviour of its own goes here.

#include "common/model/entities/tvk_review_base.h"

class TVKReview : public TVKReviewBase {
protected:
    TVKReview() = default;
};
