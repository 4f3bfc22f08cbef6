#pragma once
// Shots of the Analysis tab's ranking pane: own products and competitors, and the
// boxes shown without rankings or without competitors.

#include "platform/store/object_id.h"

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addAnalysisRankingShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                             const platform::store::ObjectId& accountId);
