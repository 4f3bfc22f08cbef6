#pragma once
// Shots of the Details module: each list kind, the configuration pop-over, the list
// menus and the Reviews tab with a search, a version and a translation.

#include "common/model/tvk_competitive_product.h"

#include "platform/store/object_id.h"

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addDetailsShots(gallery_common::GalleryWriter& writer, TarvekDocument& document, const platform::store::ObjectId& accountId);

// A stand-in of the public store's lookup for the shots: every identifier is the app
// "Rival Racer" with a drawn icon, answered at once.
TVKCompetitiveProduct::ProductInfoLookup galleryCompetitorLookup();
