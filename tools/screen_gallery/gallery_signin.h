#pragma once
// Shots of the service log-in sheet.

class TarvekDocument;

namespace gallery_common {
class GalleryWriter;
}

void addSignInShots(gallery_common::GalleryWriter& writer, TarvekDocument& document);
