// Which content item a typed link makes: the kinds' factory, above them.
#pragma once

#include <memory>
#include <string>

#include "content.h"

// A Playlist for a playlist link, a Video for a video link (see parseLink),
// each given the link yt-dlp is given; otherwise null.
std::unique_ptr<Content> contentForLink(const std::string& link);
