// Tagging: title, artist, album, track number and the cover written into
// every downloaded track by ffmpeg.
#pragma once

#include <string>

// Tags the downloaded tracks, numbered in playlist order, with the cover when
// the download folder holds one (cover.jpg), into the top of the download
// folder, each under a name no other track there has (letter case ignored),
// and removes the sources. A track that cannot be tagged is kept there as it
// came.
void writeMetadataToTmpFolder(const std::string& artist, const std::string& album);
