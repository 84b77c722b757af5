// The links people type: which kind of item each one is, and the link yt-dlp
// is given for it.
#pragma once

#include <memory>
#include <string>

#include "content.h"

// A Playlist for a playlist link, a Video for a video link, otherwise null.
// Besides the links with "youtube.com/playlist" or "youtube.com/watch", the
// shared forms: youtu.be/<id> and youtube.com/shorts/<id> are videos, ripped
// as https://www.youtube.com/watch?v=<id>; an album page of YouTube Music
// (music.youtube.com/browse/MPREb_...) is a playlist, ripped as typed.
std::unique_ptr<Content> contentForLink(const std::string& link);

// The video id of a shared video link: youtu.be/<id> or youtube.com/shorts/<id>,
// with http, https or no scheme, on the bare host or www., m. or music., and
// nothing but a query or fragment after the id. False for any other link.
bool sharedVideoId(const std::string& link, std::string& id);

// True for an album page of YouTube Music, music.youtube.com/browse/MPREb_...,
// which yt-dlp resolves only on the music host.
bool isAlbumPage(const std::string& link);

// The link with the YouTube Music host turned into the main YouTube host; an
// album page of YouTube Music stays as it is.
std::string rewriteMusicHost(const std::string& link);
