// Faults that real machines bring to the library beyond kills and full disks:
// listings cut short, and album titles that match the program's hidden names.
#include "library_fixture.h"

namespace {

class LibrarySurvives : public Library {};

// A listing that fails part-way, or gives fewer links than the record says
// the playlist holds, is no complete album: the earlier rip stays.
TEST_F(LibrarySurvives, IncompleteListingNeverReplacesTheAlbum) {
  const struct {
    const char* what;
    int listExit;
    int playlistCount;  // 0: not in the record
    std::string line;
  } cases[] = {
      {"yt-dlp fails after the first link", 1, 0,
       std::string("ERROR: The listing of ") + kAlbumLink +
           " was incomplete: yt-dlp ended with status 1 after 1 links; the rip counts as "
           "partial\n"},
      {"fewer links than the playlist holds", 0, 3,
       std::string("ERROR: The listing of ") + kAlbumLink +
           " was incomplete: 1 links where the playlist holds 3; the rip counts as partial\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_ + "/tmp");
    addAlbum({"One", "Two", "Three"});
    links_[kAlbumLink]["urls"] = {video(0)};
    links_[kAlbumLink]["list_exit"] = c.listExit;
    if (c.playlistCount) links_[kAlbumLink]["info"]["playlist_count"] = c.playlistCount;
    RunResult result = runToEnd(std::string(kAlbumLink) + " end");

    EXPECT_EQ(result.out, expect("0: 1: \n" + albumProgress({c.line}) +
                                 "ERROR: Not every video brought a track, so the earlier rip in " +
                                 target().shown(earlier_.string()) +
                                 " stays as it was; the tracks that arrived are kept in "
                                 "tmp/unfiled/1\nFailed to rip content\n\n"));
    expectEarlierAlbum();
    EXPECT_EQ(unfiled(),
              (std::map<std::string, std::vector<std::string>>{{"1", {"One.mp3", "cover.jpg"}}}));
  }
}

// A record that counts as many videos as the listing gives replaces the album.
TEST_F(LibrarySurvives, CompleteListingReplacesTheAlbum) {
  addAlbum({"One", "Two"});
  links_[kAlbumLink]["info"]["playlist_count"] = 2;
  RunResult result = runToEnd(std::string(kAlbumLink) + " end");

  EXPECT_EQ(result.out,
            expect("0: 1: \n" + albumProgress({"", ""}) + at("Record", "Band", 100) + "\n"));
  expectNewAlbum({"One.mp3", "Two.mp3", "cover.jpg"});
}

// Album titles are anyone's to choose: one named like the hidden folders of
// another album gets a folder of its own, which filing that album never touches.
TEST_F(LibrarySurvives, AlbumNamedLikeAHiddenFolderIsKept) {
  for (const char* kind : {"new", "old"}) {
    SCOPED_TRACE(kind);
    const std::string title = hiddenFolderName(kind, "Record");
    const std::string link = std::string("https://www.youtube.com/watch?v=hidden") + kind;
    addVideo(link, "Band", title, media("tone1.mp3"), cover("/cover.jpg"));
    addAlbum({"One"});
    RunResult result = runToEnd(link + " " + kAlbumLink + " end");

    EXPECT_EQ(sortedNames(album("Band", "_" + title)),
              (std::vector<std::string>{title + ".mp3", "cover.jpg"}));
    EXPECT_EQ(sortedNames(earlier_), (std::vector<std::string>{"One.mp3", "cover.jpg"}));
  }
}

}  // namespace
