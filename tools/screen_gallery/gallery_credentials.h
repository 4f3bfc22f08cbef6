#pragma once
// Shots of the store-portal credentials sheet, asking for one account and walking a list.

#include "platform/store/object_id.h"

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addCredentialsShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                         const platform::store::ObjectId& accountId);
