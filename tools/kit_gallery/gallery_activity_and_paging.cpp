#include "tools/kit_gallery/gallery.h"

void kit_gallery::addActivityAndPaging(const AddShot&) {}
