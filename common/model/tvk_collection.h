#pragma once
// The TVKCollection entity class: its stored values are read and set through the generated
// TVKCollectionBase; behaviour of its own goes here.

#include "common/model/entities/tvk_collection_base.h"

class TVKCollection : public TVKCollectionBase {
protected:
    TVKCollection() = default;
};
