#include "tools/kit_gallery/gallery.h"

void kit_gallery::addThemedTablesAndLists(const AddShot&) {}
