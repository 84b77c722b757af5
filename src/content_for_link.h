// Which content item a typed link makes: the kinds' factory, above them.
#pragma once

#include <memory>
#include <string>

#include "content.h"
#include "pacing.h"

// A Playlist for a playlist link, a Video for a video link (see parseLink),
// each given the link yt-dlp is given and ripped at the pace of `pacer`
// (which outlives it); otherwise null.
std::unique_ptr<Content> contentForLink(const std::string& link, Pacer& pacer);
