#pragma once
// The activity pane and the message log sheet of an account window, for the screen gallery.

#include <QString>

#include <memory>

namespace gallery_common {
class GalleryWriter;
}
class TVKAccountWindowController;

// The pane idle, during a download and with notices and news (made in the window's
// own context and rolled back), and the message log with an entry of each severity
// (in a scratch document: the data folder is never written).
void addActivityShots(gallery_common::GalleryWriter& writer, TVKAccountWindowController* window);

class TVKDownloadProgress;
struct AppServices;

// What the window's import manager posts while reports download with rankings queued
// (17 of 40), posted as its progress notification; the caller ends it.
std::shared_ptr<TVKDownloadProgress> postRunningDownload(const AppServices& services);
// A notification of a run without user info (the dismissal, new data), as that
// manager posts it.
void postAsImportManager(const AppServices& services, const QString& name);
