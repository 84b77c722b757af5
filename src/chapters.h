// A video of chapters as an album: which chapters make one, where each of its
// tracks starts and ends, and the names the video and its chapters give. Pure
// functions of the record's texts: nothing here prints or touches a file.
//
// Which chapters make an album (chapterAlbum): the record's `chapters`, each
// an object with a number `start_time` (seconds; anything else is passed
// over), sorted by it, those that start at or past the video's end dropped,
// one that lasts less than half a second until the next begins dropped (it has
// no length: two chapters at one time keep the later one). The tracks then
// cover the video without a gap or an overlap: each runs from its chapter's
// start to the next one's, the first from 0 (a lead-in before the first
// chapter is its), the last to the video's end. They are an album when
//   - there are at least kMinAlbumTracks and at most kMaxAlbumTracks;
//   - none is shorter than kShortestTrack seconds, and at least
//     kMinAlbumTracks last kLongTrack seconds or more (a music video with an
//     "Intro" and an "Outro" around its song stays one track);
//   - the chapters' own spans (start_time to end_time, or to the next start
//     where end_time says nothing) cover kMinCoverage of the video (a list of
//     the first few songs of a long video is no album of it);
//   - their titles are not all alike (nor all empty).
// Otherwise the video is one track, and the result says why.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

constexpr size_t kMinAlbumTracks = 3;
constexpr size_t kMaxAlbumTracks = 99;
constexpr double kShortestTrack = 10;  // seconds
constexpr double kLongTrack = 60;      // seconds
constexpr double kMinCoverage = 0.9;
// A chapter title is cut to this many bytes (the most a file name holds).
constexpr size_t kLongestChapterTitle = 255;

// An album's names as a video's title gives them.
struct AlbumNames {
  std::string artist;
  std::string album;
  std::string year;  // a year in brackets in the title ("(1975)"); empty when none
};

// The artist and album of a video titled "Artist - Album" (the first " - ",
// or the same with an en or em dash), once the decorations such uploads carry
// are taken off, wherever they stand, in any letter case: "(Full Album)",
// "[Full Album]", "Full Album HD" at the end, "(Full LP)", "(Full EP)",
// "[HD]", "| Full Album", a year in brackets (kept as `year`), and the like
// (the table in chapters.cpp). None when the title has no such form, or one
// of the two is empty.
std::optional<AlbumNames> albumNamesOfTitle(const std::string& videoTitle);

// What a chapter's title says of its track.
struct ChapterTitle {
  std::string title;   // the track's title
  std::string artist;  // the track's own artist; empty when it names none but the album's
};

// The track that the chapter title `chapterTitle`, the `number`th of the
// album (from 1), names: control characters as blanks, runs of blanks as one,
// none at either end, cut to kLongestChapterTitle bytes; its numbering taken
// off ("01.", "2 -", "4)", "(5)", "[6]", "7:"; a number and a blank alone,
// "03 Title", only where it is `number`, so that "99 Luftballons" stays);
// then "<albumArtist> - " in front or " - <albumArtist>" at the end taken
// off (letter case aside), and otherwise "X - Title" names X as the track's
// artist. A title that would be left empty stays as it was; an empty one is
// "Track <number>".
ChapterTitle chapterTrackTitle(const std::string& chapterTitle, size_t number,
                               const std::string& albumArtist);

// One track of a video's album.
struct ChapterTrack {
  double start = 0;    // seconds from the video's start
  double end = 0;      // the next track's start (the very same value); the video's end for the last
  std::string title;   // as chapterTrackTitle gives it
  std::string artist;  // its own artist, else the album's
};

// What a video's chapters come to.
struct ChapterAlbum {
  std::vector<ChapterTrack> tracks;  // in order; empty when the video is one track
  // Why the video is one track, as a line to follow "<title>: filed as one
  // track: "; empty when it is an album, and when its record lists no
  // chapters, or fewer than kMinAlbumTracks (a song's parts).
  std::string oneTrack;
  std::string artist;        // the album's artist: `albumArtist`, or the one every chapter names
  bool compilation = false;  // its tracks are not all one artist's
};

// The album that the video record's `chapters` and `duration` make (see the
// rule above), its tracks named by chapterTrackTitle with `albumArtist` (the
// artist albumNamesOfTitle gives, else the one the video's uploader stands
// for). Every member is checked: any type, any value, any number of them.
ChapterAlbum chapterAlbum(const nlohmann::json& record, const std::string& albumArtist);
