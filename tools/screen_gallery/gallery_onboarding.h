#pragma once
// Shots of the first-launch window, one per stage and state.

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addOnboardingShots(gallery_common::GalleryWriter& writer, TarvekDocument& document);
