#pragma once
// Shots of the Stats module: each date range on the data folder's account, free
// products only, an account without sales, and each chart category of the Rankings
// card.

#include "platform/store/object_id.h"

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addStatsShots(gallery_common::GalleryWriter& writer, TarvekDocument& document, const platform::store::ObjectId& accountId);
