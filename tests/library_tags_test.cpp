// What a music library reads besides the title, artist, album and number:
// the year a track was released (TYER), from the video's own record, never
// from its upload, and the album artist (TPE2) in every track.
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
};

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
