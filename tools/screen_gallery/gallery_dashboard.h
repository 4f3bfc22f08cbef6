#pragma once
// Shots of the Dashboard module in an account window: each sort, a pinned product,
// every page of a widget, the zoom half-turned and open, each background, and an
// account without products. Nothing is saved to the data folder.

class TVKAccountWindowController;

namespace gallery_common {
class GalleryWriter;
}

void addDashboardShots(gallery_common::GalleryWriter& writer, TVKAccountWindowController* window);
