#pragma once
// Shots of the preferences window, one per tab.

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addPreferencesShots(gallery_common::GalleryWriter& writer, TarvekDocument& document);
