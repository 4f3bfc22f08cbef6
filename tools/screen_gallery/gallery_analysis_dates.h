#pragma once
// Shots of the Analysis tab's date controls and events: each date pop-over open, the
// month pop-over's single-month form, the date-range bar at two units, and the events
// section with and without events. Nothing is saved to the data folder.

#include "platform/store/object_id.h"

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addAnalysisDateShots(gallery_common::GalleryWriter& writer, TarvekDocument& document,
                          const platform::store::ObjectId& accountId);
