#include <gtest/gtest.h>

#include "content_for_link.h"
#include "info_record.h"
#include "links.h"
#include "pipeline.h"
#include "playlist.h"
#include "utils.h"
#include "video.h"

namespace {

// kNone stands for the null pointer contentForLink returns for a link it does not take.
enum class Kind { kPlaylist, kVideo, kNone };

Pacer& testPacer() {
  static Pacer pacer(2);
  return pacer;
}

Kind kindOf(const std::string& link) {
  std::unique_ptr<Content> item = contentForLink(link, testPacer());
  if (!item) return Kind::kNone;
  return dynamic_cast<Playlist*>(item.get()) ? Kind::kPlaylist : Kind::kVideo;
}

// A watch link is taken by its domain and path alone, so the three-letter id "abc" will do there,
// while youtu.be/abc is refused because the short form needs a full id. Case matters, in the host
// as well.
TEST(ContentForLink, ClassifiesByDomainAndPath) {
  const struct {
    const char* link;
    Kind kind;
  } cases[] = {
      {"https://www.youtube.com/watch?v=abc", Kind::kVideo},
      {"https://music.youtube.com/watch?v=abc&list=x", Kind::kVideo},
      {"youtube.com/watch?v=abc", Kind::kVideo},
      {"https://www.youtube.com/playlist?list=PL1", Kind::kPlaylist},
      {"https://music.youtube.com/playlist?list=OLAK", Kind::kPlaylist},
      // Both sequences: the playlist test comes first.
      {"https://www.youtube.com/watch?v=a&next=youtube.com/playlist", Kind::kPlaylist},
      // The dot of the domain matches any character.
      {"https://www.youtubeXcom/watch?v=a", Kind::kVideo},
      {"https://www.youtube.com/channel/abc", Kind::kNone},
      {"https://youtu.be/abc", Kind::kNone},
      // The shared forms (see SharedLinks below).
      {"https://youtu.be/dQw4w9WgXcQ?si=x", Kind::kVideo},
      {"music.youtube.com/browse/MPREb_x1", Kind::kPlaylist},
      {"https://WWW.YOUTUBE.COM/watch?v=a", Kind::kNone},
      {"end.", Kind::kNone},
      {"END", Kind::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(kindOf(c.link), c.kind) << c.link;
}

// What the share buttons and address bars give: the link each becomes, or
// none when it is not one of those forms.
TEST(SharedLinks, BecomeTheLinkYtdlpIsGiven) {
  const std::string watch = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  const struct {
    const char* link;
    Kind kind;
    std::string url;
  } cases[] = {
      {"https://youtu.be/dQw4w9WgXcQ?si=AbC", Kind::kVideo, watch},
      {"http://youtu.be/dQw4w9WgXcQ", Kind::kVideo, watch},
      {"youtu.be/dQw4w9WgXcQ/", Kind::kVideo, watch},
      {"https://www.youtu.be/dQw4w9WgXcQ#t=3", Kind::kVideo, watch},
      {"https://www.youtube.com/shorts/dQw4w9WgXcQ", Kind::kVideo, watch},
      {"https://m.youtube.com/shorts/dQw4w9WgXcQ?feature=share", Kind::kVideo, watch},
      {"youtube.com/shorts/dQw4w9WgXcQ", Kind::kVideo, watch},
      {"https://music.youtube.com/shorts/dQw4w9WgXcQ", Kind::kVideo, watch},
      // An album page stays on the music host, where yt-dlp resolves it.
      {"https://music.youtube.com/browse/MPREb_4pL8gzRtw1p", Kind::kPlaylist,
       "https://music.youtube.com/browse/MPREb_4pL8gzRtw1p"},
      // yt-dlp takes album pages with https only.
      {"music.youtube.com/browse/MPREb_4pL8gzRtw1p?si=x", Kind::kPlaylist,
       "https://music.youtube.com/browse/MPREb_4pL8gzRtw1p?si=x"},
      // Ids of another length or with other characters, other paths and hosts.
      {"https://youtu.be/dQw4w9WgXc", Kind::kNone, ""},
      {"https://youtu.be/dQw4w9WgXcQQ", Kind::kNone, ""},
      {"https://youtu.be/dQw4w9WgX&Q", Kind::kNone, ""},
      {"https://youtu.be/dQw4w9WgXcQ&list=x", Kind::kNone, ""},
      {"https://youtu.be/dQw4w9WgXcQ/more", Kind::kNone, ""},
      {"https://evil.example/youtu.be/dQw4w9WgXcQ", Kind::kNone, ""},
      {"ftp://youtu.be/dQw4w9WgXcQ", Kind::kNone, ""},
      {"https://www.youtube.com/shorts/", Kind::kNone, ""},
      {"https://www.youtube.com/browse/MPREb_4pL8gzRtw1p", Kind::kNone, ""},
      {"https://music.youtube.com/browse/UC123", Kind::kNone, ""},
      {"https://music.youtube.com/browse/MPREb_", Kind::kNone, ""},
      {"https://music.youtube.com/browse/MPREb_a b", Kind::kNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    std::unique_ptr<Content> item = contentForLink(c.link, testPacer());
    EXPECT_EQ(kindOf(c.link), c.kind);
    if (auto* video = dynamic_cast<Video*>(item.get())) {
      EXPECT_EQ(video->url, c.url);
    }
    if (auto* playlist = dynamic_cast<Playlist*>(item.get())) {
      EXPECT_EQ(playlist->url, c.url);
    }
  }
}

// The id must be exactly eleven characters and belong to a parameter named v, wherever that stands
// in the query; "av=" does not count.
TEST(WatchLink, IsTheVideosOwnOnWhateverHostOrForm) {
  const struct {
    const char* link;
    const char* id;  // "" when it names no video
  } cases[] = {
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
      {"https://music.youtube.com/watch?v=dQw4w9WgXcQ&list=OLAK5uy_x", "dQw4w9WgXcQ"},
      {"http://m.youtube.com/watch?feature=share&v=dQw4w9WgXcQ#t=3", "dQw4w9WgXcQ"},
      {"https://www.youtube.com/watch?v=dQw4w9WgXc", ""},    // ten characters
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQQ", ""},  // twelve
      {"https://www.youtube.com/watch?av=dQw4w9WgXcQ", ""},  // another parameter
      {"https://www.youtube.com/playlist?list=dQw4w9WgXcQ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(watchVideoId(c.link), c.id);
    // The first character of an empty id is the terminating zero, which selects the second branch:
    // a link that names no video comes back unchanged. The music link with "&list=" becomes the
    // plain www link, its list dropped.
    EXPECT_EQ(watchLink(c.link),
              *c.id ? "https://www.youtube.com/watch?v=" + std::string(c.id) : std::string(c.link));
  }
}

// A chapter's track is told apart by the second it starts at, and its link
// names that second; a link's own "t" is read back from a tag, never counted
// as a chapter of its own.
TEST(TrackLink, NamesTheSecondAChaptersTrackStartsAt) {
  const struct {
    const char* link;
    long long start;  // what watchStart reads in it
  } cases[] = {
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=90s", 90},
      {"https://www.youtube.com/watch?t=90&v=dQw4w9WgXcQ", 90},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=0s#x", 0},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=1m30s", -1},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=-5", -1},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=", -1},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=99999999999999999999", -1},
      {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&at=5", -1},
      {"https://www.youtube.com/playlist?list=PLx&t=5", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(watchStart(c.link), c.start) << c.link;

  const std::string video = "https://music.youtube.com/watch?v=dQw4w9WgXcQ&t=10&list=x";
  EXPECT_EQ(trackKey(video, -1), trackKey("https://www.youtube.com/watch?v=dQw4w9WgXcQ", -1));
  EXPECT_NE(trackKey(video, 10), trackKey(video, -1));
  EXPECT_NE(trackKey(video, 10), trackKey(video, 11));
  EXPECT_EQ(trackLink(video, -1), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  EXPECT_EQ(trackLink(video, 754), "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=754s");
  EXPECT_EQ(watchStart(trackLink(video, 754)), 754);
}

TEST(RewriteMusicHost, ReplacesEveryMatchAndKeepsTheRest) {
  const struct {
    const char* link;
    const char* url;
  } cases[] = {
      {"https://music.youtube.com/watch?v=a&list=b", "https://www.youtube.com/watch?v=a&list=b"},
      {"music.youtube.com/playlist?list=music.youtube",
       "www.youtube.com/playlist?list=www.youtube"},
      {"https://music-youtube.com/watch", "https://www.youtube.com/watch"},
      {"https://www.youtube.com/watch?v=a", "https://www.youtube.com/watch?v=a"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rewriteMusicHost(c.link), c.url) << c.link;
  }
}

// The patterns are regular expressions; a megabyte of link must neither
// exhaust the stack nor be misread.
TEST(LinksOfAMegabyte, AreClassifiedAndRewritten) {
  // 1,048,576 letters. In front of the playlist's address they make the search cross all of them
  // before it can match; alone they must be gone through without any match.
  const std::string filler(1 << 20, 'a');
  EXPECT_EQ(kindOf(filler + "youtube.com/playlist"), Kind::kPlaylist);
  EXPECT_EQ(kindOf("youtube.com/watch" + filler), Kind::kVideo);
  EXPECT_EQ(kindOf(filler), Kind::kNone);
  std::string hosts, rewritten;
  // 80,000 times 14 characters is 1,120,000, a little over a megabyte, with a match in every
  // piece. The result shrinks to 12 characters a piece, 960,000 in all.
  for (int i = 0; i < 80000; ++i) {
    hosts += "music.youtube/";
    rewritten += "www.youtube/";
  }
  EXPECT_EQ(rewriteMusicHost(hosts), rewritten);
}

TEST(Info, ShowsFindingUntilEachNameIsKnown) {
  Video video("https://www.youtube.com/watch?v=a", testPacer());
  std::string artist, album;
  video.info(artist, album);
  EXPECT_EQ(artist, "Finding...");
  EXPECT_EQ(album, "Finding...");
  video.album = "Album";
  video.info(artist, album);
  EXPECT_EQ(artist, "Finding...");
  EXPECT_EQ(album, "Album");

  Playlist playlist("https://www.youtube.com/playlist?list=a", testPacer());
  playlist.artist = "Artist";
  playlist.info(artist, album);
  EXPECT_EQ(artist, "Artist");
  EXPECT_EQ(album, "Finding...");
}

// " - Topic" is cut from the uploader and "Album - " from the title, blanks included: "Best Album
// - Of" loses its middle and leaves "Best Of". A marker with a blank missing stays.
TEST(NamesFromRecord, RemovesTopicAndAlbumMarkersAnywhere) {
  const struct {
    const char* uploader;
    const char* title;
    const char* artist;
    const char* album;
  } cases[] = {
      {"Band - Topic", "Album - Record", "Band", "Record"},
      {"Band - Topic - Topic", "Best Album - Of", "Band", "Best Of"},
      {" - Topic", "Plain", "", "Plain"},
      {"Band -Topic", "Album -Record", "Band -Topic", "Album -Record"},
      {"Band- Topic", "Album- Record", "Band- Topic", "Album- Record"},
      // Removal does not rescan what the join of two pieces makes.
      {"Band  - - Topic Topic", "Album Album - - X", "Band  - Topic", "Album - X"},
  };
  for (const auto& c : cases) {
    // Pictures or none: the names never depend on them.
    for (const nlohmann::json& thumbnails : {nlohmann::json::array(), nlohmann::json("x")}) {
      // The text "x" is no list of pictures at all, yet the names must still be read.
      const nlohmann::json record = {{"title", c.title}, {"thumbnails", thumbnails}};
      std::string artist, album;
      // ASSERT rather than EXPECT: without success the two names below would mean nothing.
      ASSERT_TRUE(namesFromRecord(record, c.uploader, artist, album)) << c.title;
      EXPECT_EQ(artist, c.artist);
      EXPECT_EQ(album, c.album);
    }
  }
}

// A record that is no object, such as false or an array, is reported like one without a title. A
// title of 5 is there but has the wrong type, which gets a line of its own.
TEST(NamesFromRecord, FailsWithALineNamingTheMissingOrMistypedTitle) {
  const struct {
    nlohmann::json record;
    const char* line;
  } cases[] = {
      {false, "ERROR: Info record has no member /title\n"},
      {nlohmann::json::array(), "ERROR: Info record has no member /title\n"},
      {{{"thumbnails", {{{"url", "a"}}}}}, "ERROR: Info record has no member /title\n"},
      {{{"title", 5}}, "ERROR: Info record member /title is not text\n"},
  };
  for (const auto& c : cases) {
    std::string artist, album;
    // The capture has to start before the call, and GetCapturedStdout ends it, so each case needs
    // its own pair. Comparing the whole text also proves that nothing else is printed.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(namesFromRecord(c.record, "u", artist, album)) << c.record;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.record;
  }
}

TEST(PlaylistUploader, TakesTheFirstEntryThatNamesOne) {
  nlohmann::json record = {{"entries",
                            {nullptr,
                             {{"uploader", nullptr}},
                             {{"title", "x"}},
                             {{"uploader", "B - Topic"}},
                             {{"uploader", "C"}}}}};
  const Result<std::string> found = playlistUploader(record);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, "B - Topic");

  const nlohmann::json failing[] = {false,
                                    {{"title", "t"}},
                                    {{"entries", {{"a", 1}}}},
                                    {{"entries", nlohmann::json::array()}},
                                    {{"entries", {nullptr, nullptr}}},
                                    {{"entries", "text"}}};
  // The problem comes back in the words the rip prints; nothing is printed here.
  for (const auto& record : failing) {
    testing::internal::CaptureStdout();
    const Result<std::string> none = playlistUploader(record);
    EXPECT_FALSE(none.ok()) << record;
    EXPECT_FALSE(none.problem().empty()) << record;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << record;
  }
}

}  // namespace
