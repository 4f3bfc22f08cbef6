#pragma once
// The Finances module's tabs for the screen gallery: each with data and empty, the
// partner obligation rows and a confirming pop-over. The data is made in the
// window's own context and rolled back: the data folder is never written.

namespace gallery_common {
class GalleryWriter;
}
class TVKAccountWindowController;

void addFinancesShots(gallery_common::GalleryWriter& writer, TVKAccountWindowController* window);
