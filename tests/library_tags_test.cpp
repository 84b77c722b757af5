// What a music library reads of each track: its own title and artist, from
// its own video's record (never from a file name, never from another video),
// the year it was released (TYER), from the video's own record, never from
// its upload, the album artist (TPE2) in every track, and a compilation
// marked as Picard and beets mark one.
#include <signal.h>

#include <chrono>
#include <future>

#include "e2e_fixture.h"

namespace {

class LibraryTags : public EndToEnd {
 protected:
  static std::string video(const std::string& id) {
    return "https://www.youtube.com/watch?v=" + id;
  }
  // A playlist "Years" by "Band" of `titles`, video k's id "yearsVid0<k>"
  // (eleven characters, as YouTube's), whose record gives `fields[k]`.
  void addYears(const std::string& link, const std::vector<std::string>& titles,
                const std::vector<json>& fields) {
    addPlaylist(link, "Band", "Years", titles, cover("/cover.jpg"));
    json urls = json::array();
    for (size_t k = 0; k < titles.size(); ++k) {
      const std::string id = "yearsVid0" + std::to_string(k) + "x";
      links_[video(id)] = {{"title", titles[k]}, {"audio", media("tone1.mp3")}};
      links_[video(id)].update(fields[k]);
      urls.push_back(video(id));
    }
    links_[link]["urls"] = urls;
  }
  std::string yearOf(const fs::path& track) const { return probeTags(track.string()).year; }

  // What one video's record says, as yt-dlp fills it: a Topic video of
  // YouTube Music has `artists` (and yt-dlp's `artist` made of them), `track`,
  // `album` and `release_year`; an ordinary upload none of them.
  struct Song {
    std::string id;  // eleven characters, as YouTube's
    std::string title;
    std::string uploader;
    std::vector<std::string> artists;  // none for an ordinary upload
    std::string year;
  };
  // The playlist `link`, "<album>" by the first song's uploader, of `songs`.
  void addSongs(const std::string& link, const std::string& albumName,
                const std::vector<Song>& songs) {
    json entries = json::array(), urls = json::array();
    for (size_t k = 0; k < songs.size(); ++k) {
      const Song& song = songs[k];
      json& entry = links_[video(song.id)];
      entry = {{"title", song.title},
               {"uploader", song.uploader},
               {"duration", 200 + k},
               {"audio", media("tone" + std::to_string(k % 3 + 1) + ".mp3")}};
      if (!song.artists.empty())
        entry.update({{"artists", song.artists},
                      {"track", song.title},
                      {"album", albumName},
                      {"release_year", std::stoi(song.year)}});
      entries.push_back(
          {{"uploader", song.uploader}, {"title", song.title}, {"url", video(song.id)}});
      urls.push_back(video(song.id));
    }
    json info = record(songs.front().uploader, albumName, cover("/cover.jpg"));
    info["entries"] = entries;
    links_[link] = {{"info", info}, {"urls", urls}};
  }
  // Each track of the album's folder by its title: its tags.
  std::map<std::string, Tags> tagsByTitle(const fs::path& folder) const {
    std::map<std::string, Tags> tags;
    for (const std::string& name : sortedNames(folder)) {
      if (name == "cover.jpg") continue;
      const Tags track = probeTags((folder / name).string());
      tags[track.title] = track;
    }
    return tags;
  }
  // Every track's own title, artist and year, the album's artist and mark.
  void expectSongs(const fs::path& folder, const std::vector<Song>& songs,
                   const std::string& albumArtist, const std::string& compilation) {
    const std::map<std::string, Tags> tags = tagsByTitle(folder);
    ASSERT_EQ(tags.size(), songs.size()) << folder;
    for (size_t k = 0; k < songs.size(); ++k) {
      SCOPED_TRACE(songs[k].title);
      ASSERT_EQ(tags.count(songs[k].title), 1u);
      const Tags& track = tags.at(songs[k].title);
      std::string artist;
      for (const std::string& name : songs[k].artists) {
        std::string shown = name;
        for (size_t at; (at = shown.find(',')) != std::string::npos;)
          shown.replace(at, 1, "\uFF0C");
        artist += (artist.empty() ? "" : ", ") + shown;
      }
      if (artist.empty()) artist = songs[k].uploader.substr(0, songs[k].uploader.find(" - Topic"));
      EXPECT_EQ(track.artist, artist);
      EXPECT_EQ(track.albumArtist, albumArtist);
      EXPECT_EQ(track.compilation, compilation);
      EXPECT_EQ(track.track, std::to_string(k + 1));
      EXPECT_EQ(track.year, songs[k].artists.empty() ? "" : songs[k].year);
      EXPECT_EQ(track.purl, video(songs[k].id));
    }
  }

  // Songs of three uploaders, with the titles that file names cannot hold.
  static std::vector<Song> mixedSongs() {
    return {
        {"mixedVid0a1", "Track 2: What? / Why \"Not\" (live 12:30)", "X - Topic", {"X"}, "2001"},
        {"mixedVid0b2",
         "Interlude: a\\b <c> |d| *e*",
         "Zo\u00EB Keating - Topic",
         {"Zo\u00EB Keating"},
         "2010"},
        {"mixedVid0c3", "An upload, no album", "Various Artists", {}, ""},
        {"mixedVid0d4", "Symphony No. 5: I. Allegro", "X - Topic", {"X", "Y, Jr."}, "1999"}};
  }
};

// A playlist of several artists is a compilation: each track names its own
// artist, every one "Various Artists" as album artist and TCMP 1; each title
// is the video's own, its file named as yt-dlp names the title.
TEST_F(LibraryTags, PlaylistOfSeveralArtistsIsACompilationOfTheirOwnTracks) {
  const std::string link = "https://www.youtube.com/playlist?list=PLmixed";
  const std::vector<Song> songs = mixedSongs();
  addSongs(link, "Mix", songs);
  RunResult result = runToEnd(link + " end");

  ASSERT_NE(result.out.find(at("Mix", "X", 100)), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
  EXPECT_EQ(
      sortedNames(album("X", "Mix")),
      (std::vector<std::string>{
          "An upload, no album.mp3",
          "Interlude\uFF1A a\u29F9b \uFF1Cc\uFF1E \uFF5Cd\uFF5C \uFF0Ae\uFF0A.mp3",
          "Symphony No. 5\uFF1A I. Allegro.mp3",
          "Track 2\uFF1A What\uFF1F \u29F8 Why \uFF02Not\uFF02 (live 12_30).mp3", "cover.jpg"}));
  expectSongs(album("X", "Mix"), songs, "Various Artists", "1");
}

// A YouTube Music album, as its list or its album page, is its artist's
// whoever else a track names (a featured artist, another Topic channel): no
// compilation. A playlist whose videos all have the first one's artist is
// that artist's too.
TEST_F(LibraryTags, AlbumOfOneArtistIsThatArtistsWhateverItsTracksFeature) {
  const struct {
    const char* what;
    std::string link;
    std::string otherUploader;  // the third video's
  } cases[] = {
      {"an album's list", "https://www.youtube.com/playlist?list=OLAK5uy_album01", "Cy - Topic"},
      {"an album page", "https://music.youtube.com/browse/MPREb_album02", "Cy - Topic"},
      {"a playlist of one artist", "https://www.youtube.com/playlist?list=PLoneArtist",
       "Ann - Topic"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string n = std::to_string(i);
    const std::vector<Song> songs = {
        {"albumVid" + n + "a1", "Opening", "Ann - Topic", {"Ann"}, "2019"},
        {"albumVid" + n + "b2", "Duet", "Ann - Topic", {"Ann", "Bo"}, "2019"},
        {"albumVid" + n + "c3", "Guest", cases[i].otherUploader, {"Ann", "Cy"}, "2019"}};
    addSongs(cases[i].link, "Record " + n, songs);
    RunResult result = runToEnd(cases[i].link + " end");
    ASSERT_NE(result.out.find(at("Record " + n, "Ann", 100)), std::string::npos) << result.out;
    expectSongs(album("Ann", "Record " + n), songs, "Ann", "");
  }
}

// A single video takes its artists from YouTube Music where it gives them,
// else its uploader; its album artist is the album's.
TEST_F(LibraryTags, SingleVideoTakesItsOwnArtists) {
  const struct {
    const char* what;
    std::string id, uploader;
    std::vector<std::string> artists;
    std::string artist;
  } cases[] = {
      {"a YouTube Music video", "singleVid01", "Ann - Topic", {"Ann", "Bo"}, "Ann, Bo"},
      {"an upload", "singleVid02", "Some Channel", {}, "Some Channel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string title = std::string("Song (") + c.what + ")";
    addVideo(video(c.id), c.uploader, title, media("tone1.mp3"), cover("/cover.jpg"));
    links_[video(c.id)]["uploader"] = c.uploader;
    if (!c.artists.empty()) links_[video(c.id)]["artists"] = c.artists;
    RunResult result = runToEnd(video(c.id) + " end");
    const std::string artist = c.uploader.substr(0, c.uploader.find(" - Topic"));
    ASSERT_NE(result.out.find(at(title, artist, 100)), std::string::npos) << result.out;
    const Tags tags = probeTags((album(artist, title) / (title + ".mp3")).string());
    EXPECT_EQ(tags.title, title);
    EXPECT_EQ(tags.artist, c.artist);
    EXPECT_EQ(tags.albumArtist, artist);
    EXPECT_EQ(tags.compilation, "");
  }
}

// A rip again, with one video more, takes the tracks it has from the album
// and tags them as the first rip did; a rip stopped and started again takes
// the downloads it kept and tags them as a first rip does.
TEST_F(LibraryTags, ReRipAndResumedRipTagAsTheFirstRip) {
  const std::string link = "https://www.youtube.com/playlist?list=PLmixed";
  std::vector<Song> songs = mixedSongs();
  addSongs(link, "Mix", std::vector<Song>(songs.begin(), songs.begin() + 3));
  runToEnd(link + " end");
  addSongs(link, "Mix", songs);
  fs::remove(work_ + "/ytdlp.log");
  RunResult again = runToEnd(link + " end");
  ASSERT_NE(again.out.find(at("Mix", "X", 100)), std::string::npos) << again.out;
  EXPECT_EQ(downloaded(), std::vector<std::string>{video(songs[3].id)});
  expectSongs(album("X", "Mix"), songs, "Various Artists", "1");

  // The last two take a minute: the program is killed once the first two are kept.
  const std::string resumed = "https://www.youtube.com/playlist?list=PLresumed";
  for (Song& song : songs) song.id[0] = 'r';
  addSongs(resumed, "Resumed", songs);
  for (size_t k = 2; k < songs.size(); ++k) links_[video(songs[k].id)]["sleep_ms"] = 60000;
  auto ripping = std::async(std::launch::async, [&] { return run(resumed + " end"); });
  const bool two = waitFor(
      [&] {
        return fs::exists(work_ + "/tmp/finished/" + songs[0].id) &&
               fs::exists(work_ + "/tmp/finished/" + songs[1].id);
      },
      std::chrono::seconds(60));
  for (int pid : running("pellorin")) kill(pid, SIGKILL);
  ripping.get();
  ASSERT_TRUE(two);
  for (size_t k = 0; k < songs.size(); ++k) {
    links_[video(songs[k].id)]["sleep_ms"] = 0;
    // Records that say nothing now: what was kept counts.
    if (k < 2) links_[video(songs[k].id)].erase("artists");
  }
  fs::remove(work_ + "/ytdlp.log");
  RunResult next = runToEnd(resumed + " end");
  ASSERT_NE(next.out.find(at("Resumed", "X", 100)), std::string::npos) << next.out;
  EXPECT_EQ(downloaded(), (std::vector<std::string>{video(songs[2].id), video(songs[3].id)}));
  expectSongs(album("X", "Resumed"), songs, "Various Artists", "1");
}

// An album an earlier version filed, its titles written from yt-dlp's file
// names and every artist the first video's, is mended by a rip again: the
// listing's titles and uploaders say what each track is.
TEST_F(LibraryTags, AlbumFiledWithOldTagsIsMendedByARipAgain) {
  const std::string link = "https://www.youtube.com/playlist?list=PLmixed";
  const std::vector<Song> songs = mixedSongs();
  addSongs(link, "Mix", songs);
  runToEnd(link + " end");
  // The tags as that version wrote them.
  for (const std::string& name : sortedNames(album("X", "Mix"))) {
    if (name == "cover.jpg") continue;
    const fs::path file = album("X", "Mix") / name;
    const Tags tags = probeTags(file.string());
    const std::string old = root_ + "/old.mp3";
    ASSERT_EQ(runCaptured({"ffmpeg",
                           "-v",
                           "error",
                           "-y",
                           "-i",
                           file.string(),
                           "-map",
                           "0:a",
                           "-c",
                           "copy",
                           "-map_metadata",
                           "-1",
                           "-id3v2_version",
                           "3",
                           "-metadata",
                           "title=" + name.substr(0, name.size() - 4),
                           "-metadata",
                           "artist=X",
                           "-metadata",
                           "album_artist=X",
                           "-metadata",
                           "album=Mix",
                           "-metadata",
                           "track=" + tags.track,
                           "-metadata",
                           "purl=" + tags.purl,
                           old},
                          root_, {}, {}, "")
                  .exitCode,
              0);
    fs::rename(old, file);
  }
  ASSERT_EQ(tagsByTitle(album("X", "Mix")).count(songs[0].title), 0u);
  fs::remove(work_ + "/ytdlp.log");
  RunResult again = runToEnd(link + " end");
  ASSERT_NE(again.out.find(at("Mix", "X", 100)), std::string::npos) << again.out;
  EXPECT_TRUE(downloaded().empty());
  const std::map<std::string, Tags> tags = tagsByTitle(album("X", "Mix"));
  for (const Song& song : songs) {
    SCOPED_TRACE(song.title);
    ASSERT_EQ(tags.count(song.title), 1u);
    // The listing names uploaders: a Topic channel's artist, not YouTube Music's list.
    EXPECT_EQ(tags.at(song.title).artist, song.uploader.substr(0, song.uploader.find(" - Topic")));
    EXPECT_EQ(tags.at(song.title).albumArtist, "Various Artists");
  }
}

// A video's year is its record's release_year, else the year of its
// release_date; an upload_date alone gives none.
TEST_F(LibraryTags, VideoTakesItsYearFromItsRelease) {
  const struct {
    const char* what;
    json fields;
    const char* year;
  } cases[] = {
      {"release year", {{"release_year", 1975}}, "1975"},
      {"release date only", {{"release_date", "20190503"}}, "2019"},
      {"upload date only", {{"upload_date", "20180101"}}, ""},
      {"release year before release date",
       {{"release_year", 1975}, {"release_date", "20190503"}, {"upload_date", "20180101"}},
       "1975"},
  };
  std::string input, output = "0: ";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string link = video("yearVideo0" + std::to_string(i));
    const std::string title = std::string("Year ") + cases[i].what;
    addVideo(link, "Band - Topic", title, media("tone1.mp3"), cover("/cover.jpg"));
    links_[link]["info"].update(cases[i].fields);
    input += link + " ";
    output += std::to_string(i + 1) + ": ";
  }
  output += "\n";
  for (const auto& c : cases) output += videoRip(std::string("Year ") + c.what, "Band") + "\n";
  RunResult result = runToEnd(input + "end");

  EXPECT_EQ(result.out, expect(output));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string title = std::string("Year ") + c.what;
    const fs::path track = album("Band", title) / (title + ".mp3");
    expectTrack(track, title, "Band", title, "1");
    EXPECT_EQ(yearOf(track), c.year);
  }
}

// A playlist's videos each take the year their own download noted; a track
// taken from an earlier rip keeps the year it had, though the video's record
// says none now.
TEST_F(LibraryTags, PlaylistTracksTakeTheirOwnYearsAndKeepThemWhenRippedAgain) {
  const std::string link = "https://www.youtube.com/playlist?list=PLyears";
  addYears(link, {"Old", "New", "Unknown"},
           {{{"release_year", 1975}}, {{"release_date", "20190503"}}, json::object()});
  RunResult first = runToEnd(link + " end");
  ASSERT_NE(first.out.find(at("Years", "Band", 100)), std::string::npos) << first.out;
  const fs::path years = album("Band", "Years");
  EXPECT_EQ(yearOf(years / "Old.mp3"), "1975");
  EXPECT_EQ(yearOf(years / "New.mp3"), "2019");
  EXPECT_EQ(yearOf(years / "Unknown.mp3"), "");

  // Ripped again once the playlist holds one more; the records say no year now.
  addYears(link, {"Old", "New", "Unknown", "Added"},
           {json::object(), json::object(), json::object(), {{"release_year", 2024}}});
  RunResult again = runToEnd(link + " end");
  ASSERT_NE(again.out.find(at("Years", "Band", 100)), std::string::npos) << again.out;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Old", "1975"}, {"New", "2019"}, {"Unknown", ""}, {"Added", "2024"}};
  for (size_t k = 0; k < expected.size(); ++k) {
    const fs::path track = years / (expected[k].first + ".mp3");
    expectTrack(track, expected[k].first, "Band", "Years", std::to_string(k + 1));
    EXPECT_EQ(yearOf(track), expected[k].second) << expected[k].first;
  }
}

}  // namespace
