#pragma once
// Shots of the window shown while the store is brought to the newest model version,
// and of the first-launch window's upgrade stage.

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addMigrationShots(gallery_common::GalleryWriter& writer, TarvekDocument& document);
