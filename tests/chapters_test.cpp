#include "chapters.h"

#include <gtest/gtest.h>

#include "names.h"

namespace {

using nlohmann::json;

// A record of a video `duration` seconds long with chapters starting at
// `starts`, titled `titles`, each ending where the next starts.
json recordOf(double duration, const std::vector<double>& starts,
              const std::vector<std::string>& titles) {
  json chapters = json::array();
  for (size_t i = 0; i < starts.size(); ++i)
    chapters.push_back({{"start_time", starts[i]},
                        {"end_time", i + 1 < starts.size() ? starts[i + 1] : duration},
                        {"title", i < titles.size() ? titles[i] : "Song " + std::to_string(i)}});
  return {{"duration", duration}, {"chapters", chapters}};
}

// What every album must be: tracks that run from 0 to the video's end, each
// ending exactly where the next starts, none very short.
void expectWholeAlbum(const ChapterAlbum& album, double duration) {
  ASSERT_FALSE(album.tracks.empty());
  EXPECT_TRUE(album.oneTrack.empty());
  EXPECT_EQ(album.tracks.front().start, 0);
  EXPECT_EQ(album.tracks.back().end, duration);
  for (size_t i = 0; i < album.tracks.size(); ++i) {
    EXPECT_GE(album.tracks[i].end - album.tracks[i].start, kShortestTrack) << i;
    if (i + 1 < album.tracks.size()) {
      EXPECT_EQ(album.tracks[i].end, album.tracks[i + 1].start) << i;
    }
  }
}

std::vector<std::string> titlesOf(const ChapterAlbum& album) {
  std::vector<std::string> titles;
  for (const ChapterTrack& track : album.tracks) titles.push_back(track.title);
  return titles;
}

std::vector<double> startsOf(const ChapterAlbum& album) {
  std::vector<double> starts;
  for (const ChapterTrack& track : album.tracks) starts.push_back(track.start);
  return starts;
}

TEST(AlbumNamesOfTitle, TakesTheDecorationsOffArtistAndAlbum) {
  const struct {
    const char* title;
    const char* artist;
    const char* album;
    const char* year;
  } cases[] = {
      {"Tallow Creek - Low Fields (Full Album)", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields [Full Album]", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields Full Album HD", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields (Full LP)", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields (FULL EP)", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields (1998)", "Tallow Creek", "Low Fields", "1998"},
      {"Tallow Creek - Low Fields [1998] [FULL ALBUM]", "Tallow Creek", "Low Fields", "1998"},
      {"Tallow Creek \xE2\x80\x93 Low Fields (Full Album, 1998)", "Tallow Creek", "Low Fields",
       "1998"},
      {"Tallow Creek \xE2\x80\x94 Low Fields \xE3\x80\x90"
       "Full Album\xE3\x80\x91",
       "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields | Full Album", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields - full album hq", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields (Full Album) (HD)", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek - Low Fields (Official Full Album Stream)", "Tallow Creek", "Low Fields", ""},
      {"Tallow Creek\t- Low Fields\n(Full Album)", "Tallow Creek", "Low Fields", ""},
      // What belongs to the name stays: an edition, a remaster's year, a year as the name,
      // a second dash.
      {"Tallow Creek - Low Fields (Deluxe Edition) (Full Album HD)", "Tallow Creek",
       "Low Fields (Deluxe Edition)", ""},
      {"Tallow Creek - Low Fields (Remastered 2009) [HD]", "Tallow Creek",
       "Low Fields (Remastered 2009)", ""},
      {"Tallow Creek - 1984 (Full Album)", "Tallow Creek", "1984", ""},
      {"Tallow Creek - Live - At The Quay", "Tallow Creek", "Live - At The Quay", ""},
      {"AC-DC - Low-Fields", "AC-DC", "Low-Fields", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::optional<AlbumNames> names = albumNamesOfTitle(c.title);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->artist, c.artist);
    EXPECT_EQ(names->album, c.album);
    EXPECT_EQ(names->year, c.year);
  }
}

TEST(AlbumNamesOfTitle, IsNoneWithoutBothArtistAndAlbum) {
  for (const char* title :
       {"Low Fields (Full Album)", "Full Album", " - Low Fields", "Tallow Creek - (Full Album)",
        "Tallow Creek - [1998]", "Tallow-Creek Low Fields", "", "Tallow Creek -Low Fields"})
    EXPECT_FALSE(albumNamesOfTitle(title).has_value()) << title;
}

TEST(ChapterTrackTitle, TakesOffTheNumberingAndTheAlbumsArtist) {
  const struct {
    const char* chapter;
    size_t number;
    const char* title;
    const char* artist;
  } cases[] = {
      {"01. Dawn Chorus", 1, "Dawn Chorus", ""},
      {"2 - Quay Lights", 2, "Quay Lights", ""},
      {"03 Lantern (feat. Ann Brae)", 3, "Lantern (feat. Ann Brae)", ""},
      {"4) Harbour Wall", 4, "Harbour Wall", ""},
      {"(5) Last Light", 5, "Last Light", ""},
      {"[6] Low Tide", 6, "Low Tide", ""},
      {"7: Ferry", 7, "Ferry", ""},
      {"08.Night Bus", 8, "Night Bus", ""},
      {"9- Slipway", 9, "Slipway", ""},
      {"10 \xE2\x80\x93 Causeway", 10, "Causeway", ""},
      {"Tallow Creek - Last Light", 5, "Last Light", ""},
      {"TALLOW CREEK \xE2\x80\x93 Last Light", 5, "Last Light", ""},
      {"Last Light - Tallow Creek", 5, "Last Light", ""},
      {"01. Tallow Creek - Dawn Chorus", 1, "Dawn Chorus", ""},
      // Another artist's track.
      {"Ann Brae - Salt Road", 2, "Salt Road", "Ann Brae"},
      {"3. Ann Brae - Salt Road - Reprise", 3, "Salt Road - Reprise", "Ann Brae"},
      // Numbers that are the title's own.
      {"99 Luftballons", 3, "99 Luftballons", ""},
      {"1979", 2, "1979", ""},
      {"03", 3, "03", ""},
      {"1.5 Degrees", 1, "1.5 Degrees", ""},
      {"12:30 Train", 4, "12:30 Train", ""},
      {"3-D Man", 3, "3-D Man", ""},
      {"1. ", 1, "1.", ""},
      {"(Intro)", 1, "(Intro)", ""},
      // Blanks and control characters.
      {"  Dawn \t Chorus\r\n", 1, "Dawn Chorus", ""},
      {"\x1B[31mRed\x07", 1, "[31mRed", ""},
      {"Red\xC2\x85Line", 1, "Red Line", ""},
      {"", 4, "Track 4", ""},
      {" \n ", 4, "Track 4", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chapter);
    const ChapterTitle track = chapterTrackTitle(c.chapter, c.number, "Tallow Creek");
    EXPECT_EQ(track.title, c.title);
    EXPECT_EQ(track.artist, c.artist);
  }
  // With no album artist known, "X - Title" names X.
  EXPECT_EQ(chapterTrackTitle("Tallow Creek - Last Light", 5, "").artist, "Tallow Creek");
}

TEST(ChapterTrackTitle, CutsALongTitleBetweenCharacters) {
  // "1. a" and then two-byte characters: byte 255 is the second of one.
  std::string long_ = "1. a";
  for (int i = 0; i < 5000; ++i) long_ += "\xC3\xA9";  // é
  const ChapterTitle track = chapterTrackTitle(long_, 1, "");
  EXPECT_EQ(track.title.size(), kLongestChapterTitle - 1 - 3);
  EXPECT_EQ(track.title.substr(0, 3), "a\xC3\xA9");
  EXPECT_EQ(track.title.substr(track.title.size() - 2), "\xC3\xA9");
}

// The video of the issue: five chapters of the usual forms, by an uploader
// who is not the artist.
TEST(ChapterAlbum, MakesTheTracksOfAnAlbumVideo) {
  const json record = recordOf(1000, {0, 185, 390, 610, 800},
                               {"01. Dawn Chorus", "2 - Quay Lights", "03 Lantern (feat. Ann Brae)",
                                "4) Harbour Wall", "Tallow Creek - Last Light"});
  const ChapterAlbum album = chapterAlbum(record, "Tallow Creek");
  expectWholeAlbum(album, 1000);
  EXPECT_EQ(titlesOf(album),
            (std::vector<std::string>{"Dawn Chorus", "Quay Lights", "Lantern (feat. Ann Brae)",
                                      "Harbour Wall", "Last Light"}));
  EXPECT_EQ(startsOf(album), (std::vector<double>{0, 185, 390, 610, 800}));
  for (const ChapterTrack& track : album.tracks) EXPECT_EQ(track.artist, "Tallow Creek");
  EXPECT_EQ(album.artist, "Tallow Creek");
  EXPECT_FALSE(album.compilation);
}

TEST(ChapterAlbum, NamesEachTracksArtistAndTellsACompilation) {
  // Several artists: a compilation, each track its own artist's or the album's.
  ChapterAlbum album = chapterAlbum(
      recordOf(600, {0, 200, 400}, {"Ann Brae - Salt Road", "Bo Lind - Pier", "Harbour Wall"}),
      "Tallow Creek");
  expectWholeAlbum(album, 600);
  EXPECT_TRUE(album.compilation);
  EXPECT_EQ(album.artist, "Tallow Creek");
  EXPECT_EQ(album.tracks[0].artist, "Ann Brae");
  EXPECT_EQ(album.tracks[1].artist, "Bo Lind");
  EXPECT_EQ(album.tracks[2].artist, "Tallow Creek");

  // Every chapter names one artist that is not the uploader's: the album is theirs.
  album = chapterAlbum(
      recordOf(600, {0, 200, 400}, {"Ann Brae - Salt Road", "ann brae - Pier", "Ann Brae - Reef"}),
      "Vinyl Rips Archive");
  expectWholeAlbum(album, 600);
  EXPECT_FALSE(album.compilation);
  EXPECT_EQ(album.artist, "Ann Brae");
  EXPECT_EQ(titlesOf(album), (std::vector<std::string>{"Salt Road", "Pier", "Reef"}));
}

// Chapters as they should not be, mended where that makes an album.
TEST(ChapterAlbum, SortsAndClampsChaptersIntoAnAlbum) {
  const struct {
    const char* what;
    json record;
    std::vector<double> starts;
    std::vector<std::string> titles;
  } cases[] = {
      {"out of order",
       recordOf(600, {400, 0, 200}, {"C", "A", "B"}),
       {0, 200, 400},
       {"A", "B", "C"}},
      {"overlapping",
       json::parse(R"({"duration": 600, "chapters": [
         {"start_time": 0, "end_time": 300, "title": "A"},
         {"start_time": 200, "end_time": 450, "title": "B"},
         {"start_time": 400, "end_time": 600, "title": "C"}]})"),
       {0, 200, 400},
       {"A", "B", "C"}},
      {"past the end",
       json::parse(R"({"duration": 600, "chapters": [
         {"start_time": 0, "title": "A"}, {"start_time": 200, "title": "B"},
         {"start_time": 400, "end_time": 900, "title": "C"},
         {"start_time": 600, "end_time": 700, "title": "D"},
         {"start_time": 1e6, "title": "E"}]})"),
       {0, 200, 400},
       {"A", "B", "C"}},
      {"of no length: two at one time, one within a frame of the next",
       recordOf(600, {0, 200, 200, 399.8, 400}, {"A", "B0", "B", "C0", "C"}),
       {0, 200, 400},
       {"A", "B", "C"}},
      {"before the start",
       recordOf(600, {-50, 200, 400}, {"A", "B", "C"}),
       {0, 200, 400},
       {"A", "B", "C"}},
      {"a lead-in", recordOf(600, {5, 200, 400}, {"A", "B", "C"}), {0, 200, 400}, {"A", "B", "C"}},
      {"end times that say nothing",
       json::parse(R"({"duration": 600, "chapters": [
         {"start_time": 0, "end_time": -5, "title": "A"},
         {"start_time": 200, "end_time": 200, "title": "B"},
         {"start_time": 400, "end_time": "600", "title": "C"}]})"),
       {0, 200, 400},
       {"A", "B", "C"}},
      {"members of any type",
       json::parse(R"({"duration": 600, "chapters": [
         "0:00 Intro", null, 7, [0, 10], {"start_time": "0", "title": "text start"},
         {"start_time": 1e300, "title": "far"}, {"start_time": 0, "title": 12},
         {"start_time": 200, "title": {}}, {"start_time": 400.5, "title": "C"}]})"),
       {0, 200, 400.5},
       {"Track 1", "Track 2", "C"}},
      {"no duration: the last end time stands in",
       json::parse(R"({"duration": "10:00", "chapters": [
         {"start_time": 0, "end_time": 200, "title": "A"},
         {"start_time": 200, "end_time": 400, "title": "B"},
         {"start_time": 400, "end_time": 600, "title": "C"}]})"),
       {0, 200, 400},
       {"A", "B", "C"}},
      {"titles alike but two",
       recordOf(600, {0, 200, 400}, {"Untitled", "Untitled", "Other"}),
       {0, 200, 400},
       {"Untitled", "Untitled", "Other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChapterAlbum album = chapterAlbum(c.record, "Tallow Creek");
    EXPECT_EQ(album.oneTrack, "");
    expectWholeAlbum(album, 600);
    EXPECT_EQ(startsOf(album), c.starts);
    EXPECT_EQ(titlesOf(album), c.titles);
  }
}

// Chapters that make no album: the video is one track, and one line says why.
TEST(ChapterAlbum, LeavesAVideoOneTrackWithTheReason) {
  std::vector<double> hundreds;
  for (int i = 0; i < 300; ++i) hundreds.push_back(i * 30.0);
  const struct {
    const char* what;
    json record;
    const char* reason;
  } cases[] = {
      {"all but two past the end", recordOf(600, {0, 300, 600, 700}, {"A", "B", "C", "D"}),
       "it has 2 chapters; an album has at least 3"},
      {"hundreds", recordOf(9000, hundreds, {}), "it has 300 chapters, more than an album's 99"},
      {"a music video with an intro and an outro",
       recordOf(230, {0, 15, 200}, {"Intro", "Song", "Outro"}),
       "only 1 of its chapters last a minute or more; an album has at least 3 such"},
      {"one song and its parts", recordOf(330, {0, 30, 200}, {"Intro", "Verse", "Outro"}),
       "only 2 of its chapters last a minute or more; an album has at least 3 such"},
      {"a very short chapter", recordOf(600, {0, 200, 205, 400}, {"A", "B", "C", "D"}),
       "its chapter 2 lasts only 5 s; an album's tracks last 10 s or more"},
      {"a list of the first songs alone", json::parse(R"({"duration": 3600, "chapters": [
         {"start_time": 0, "end_time": 200, "title": "A"},
         {"start_time": 200, "end_time": 400, "title": "B"},
         {"start_time": 400, "end_time": 600, "title": "C"}]})"),
       "its chapters cover only 16% of it"},
      {"a long lead-in", recordOf(1000, {200, 400, 600, 800}, {"A", "B", "C", "D"}),
       "its chapters cover only 80% of it"},
      {"titles all alike", recordOf(600, {0, 200, 400}, {"Part", "part", " Part "}),
       "its chapters are all titled alike"},
      {"no titles", recordOf(600, {0, 200, 400}, {"", " ", "\n"}), "its chapters have no titles"},
      {"chapters that are no list", json::parse(R"({"duration": 600, "chapters": "0:00 A"})"),
       "its chapters are no list"},
      {"chapters that say no start",
       json::parse(R"({"duration": 600, "chapters": [{"title": "A"}, {"start": 0}, {}]})"),
       "none of its chapters says where it starts"},
      {"no length known",
       json::parse(R"({"duration": null, "chapters": [{"start_time": 0}, {"start_time": 200},
                                                       {"start_time": 400}]})"),
       "its length is unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ChapterAlbum album = chapterAlbum(c.record, "Tallow Creek");
    EXPECT_TRUE(album.tracks.empty());
    EXPECT_EQ(album.oneTrack, c.reason);
  }
  // A record without chapters, or with a song's two, is a video as ever:
  // nothing to say.
  for (const char* text : {"{}", R"({"chapters": null})", "[]", "null",
                           R"({"duration": 600, "chapters": [{"start_time": 0, "title": "Intro"},
                                          {"start_time": 20, "title": "Song"}]})"}) {
    const ChapterAlbum album = chapterAlbum(json::parse(text), "Tallow Creek");
    EXPECT_TRUE(album.tracks.empty()) << text;
    EXPECT_EQ(album.oneTrack, "") << text;
  }
}

// Titles made to escape the album's folder, steer the console or fill the
// disk name only their own file in it.
TEST(ChapterAlbum, HostileTitlesNameFilesInsideTheAlbumsFolder) {
  std::string huge(10000, 'x');
  const std::vector<std::string> titles = {
      "/", "..", "../../etc/passwd", "\x1B]0;pwned\x07\r\n", huge, "C:\\Windows\\win.ini", "."};
  std::vector<double> starts;
  for (size_t i = 0; i < titles.size(); ++i) starts.push_back(i * 100.0);
  const ChapterAlbum album = chapterAlbum(recordOf(700, starts, titles), "Tallow Creek");
  expectWholeAlbum(album, 700);
  ASSERT_EQ(album.tracks.size(), titles.size());
  for (const ChapterTrack& track : album.tracks) {
    SCOPED_TRACE(track.title);
    EXPECT_FALSE(track.title.empty());
    EXPECT_LE(track.title.size(), kLongestChapterTitle);
    for (char c : track.title) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    const std::string name = fileNameForTitle(track.title) + ".mp3";
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find('\\'), std::string::npos);
    EXPECT_NE(name, ".mp3");
  }
  EXPECT_EQ(album.tracks[2].title, "../../etc/passwd");
}

}  // namespace
