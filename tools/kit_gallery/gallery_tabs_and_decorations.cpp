#include "tools/kit_gallery/gallery.h"

void kit_gallery::addTabsAndDecorations(const AddShot&) {}
