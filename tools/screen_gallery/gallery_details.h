#pragma once
// Shots of the Details module: each list kind, the configuration pop-over, the list
// menus and the Reviews tab with a search, a version and a translation.

#include "platform/store/object_id.h"

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addDetailsShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                     const platform::store::ObjectId& accountId);
