// The links people type: which kind of item each one is, and the link yt-dlp
// is given for it.
#pragma once

#include <cstddef>
#include <string>

// Typed tokens longer than this are no link: real ones are a few hundred
// bytes at most.
constexpr size_t kMaxLinkBytes = 8192;

// Why a typed token is not even tried as a link: it holds a control byte (a
// NUL among them) or is longer than kMaxLinkBytes. Empty when it may be one.
std::string linkRefusal(const std::string& link);

// A token as an error line shows it: control bytes as "?", and cut, at a
// character's end, after 80 bytes ("..." then marks the cut).
std::string shownLink(const std::string& link);

enum class LinkKind { kNone, kVideo, kPlaylist };

// What a typed link is, and the link yt-dlp is given for it.
struct TypedLink {
  LinkKind kind = LinkKind::kNone;
  std::string link;  // empty for kNone
};

// Reads a typed link. A link with "youtube.com/playlist" is a playlist, else
// one with "youtube.com/watch" a video (searched anywhere, the dot any
// character, so that any host ending in the domain matches), each handed on
// with the YouTube Music host rewritten (rewriteMusicHost). Then the shared
// forms: youtu.be/<id> and youtube.com/shorts/<id> are videos, handed on as
// https://www.youtube.com/watch?v=<id>; an album page of YouTube Music
// (music.youtube.com/browse/MPREb_...) is a playlist, handed on as typed but
// with https:// in front when it was typed without a scheme.
TypedLink parseLink(const std::string& typed);

// True for an album page of YouTube Music, music.youtube.com/browse/MPREb_...,
// which yt-dlp resolves only on the music host.
bool isAlbumPage(const std::string& link);

// True for a YouTube Music album: its album page, or the playlist of its
// tracks (list=OLAK5uy_...).
bool isMusicAlbum(const std::string& link);

// The id of the video a watch link names (its "v" parameter: eleven letters,
// digits, "-" or "_"), on any host; empty for any other link.
std::string watchVideoId(const std::string& link);

// The watch link of the video `link` names, https://www.youtube.com/watch?v=<id>,
// whatever host or form it was given in; `link` itself when it names no video.
std::string watchLink(const std::string& link);

// The second a watch link starts at, as its "t" parameter says ("t=90s" or
// "t=90"); -1 when it names none.
long long watchStart(const std::string& link);

// The watch link of the track of the video `link` names that starts at
// second `start`: watchLink's, with "&t=<start>s" for a chapter's track
// (`start` not -1).
std::string trackLink(const std::string& link, long long start);

// What tells two tracks apart: the id of the video `link` names, and for a
// chapter's track (`start` not -1) the second it starts at ("<id>@<start>");
// the link itself when it names no video. A link's own "t" does not count:
// two links to one video at two seconds are one track.
std::string trackKey(const std::string& link, long long start);

// The link with the YouTube Music host turned into the main YouTube host; an
// album page of YouTube Music stays as it is.
std::string rewriteMusicHost(const std::string& link);
