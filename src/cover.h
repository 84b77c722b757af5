// The cover: the info record's second thumbnail, fetched with libcurl into
// the download folder as cover.jpg and attached to every track.
#pragma once

#include <string>

// Fetches the cover into the download folder as cover.jpg: a JPEG or PNG as it
// is, a WebP converted to JPEG. False (and no cover.jpg) when that failed, or
// when what arrived is no picture of these kinds.
bool downloadImageToTmpFolder(const std::string& url);
