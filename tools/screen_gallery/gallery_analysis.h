#pragma once
// Shots of the Analysis tab: a sales property at each scope and calculation, an ad
// property, the ranking graph with its pane, and a product's events.

#include "platform/store/object_id.h"

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addAnalysisShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                      const platform::store::ObjectId& accountId);
