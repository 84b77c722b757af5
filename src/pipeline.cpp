#include "pipeline.h"

#include <cctype>
#include <filesystem>

#include "cover.h"
#include "filing.h"
#include "finished_downloads.h"
#include "info_record.h"
#include "music_folder.h"
#include "platform.h"
#include "tagging.h"
#include "utils.h"
#include "workspace.h"

void shownNames(const std::string& artist, const std::string& album, std::string& shownArtist,
                std::string& shownAlbum) {
  shownArtist = artist.empty() ? "Finding..." : artist;
  shownAlbum = album.empty() ? "Finding..." : album;
}

bool namesFromRecord(const nlohmann::json& record, const std::string& uploader, std::string& artist,
                     std::string& album) {
  std::string title;
  if (!textMember(record, "/title", title)) return false;
  artist = removeAll(uploader, " - Topic");
  album = removeAll(title, "Album - ");
  return true;
}

namespace {

// Files the tagged tracks and the cover, or keeps them aside when they must
// not replace the earlier rip or cannot be filed.
bool fileTracks(const std::string& musicFolder, const std::string& artist, const std::string& album,
                const std::vector<std::filesystem::path>& tracks, bool withCover, bool complete) {
  // A video taken down since the earlier rip must not cost the user its track.
  const std::filesystem::path destination = destinationFolder(musicFolder, artist, album);
  if (!complete && holdsEarlierAlbum(destination)) {
    std::string kept;
    if (keepUnfiledTracks(kept))
      printError(
          "Not every video brought a track, so the earlier rip in %s stays as it was; "
          "the tracks that arrived are kept in %s",
          utf8FromPath(destination).c_str(), kept.c_str());
    return false;
  }
  std::vector<std::filesystem::path> files = tracks;
  if (withCover) files.push_back(pathFromUtf8(kCoverFile));
  if (!moveAndSortTmpFilesToFolder(musicFolder, artist, album, files)) {
    // The next link's cleaning would delete what is left in the download folder.
    std::string kept;
    if (!tracks.empty() && keepUnfiledTracks(kept))
      printError("The tracks that could not be filed are kept in %s", kept.c_str());
    printError("Failed to move files to music folder");
    return false;
  }
  return true;
}

}  // namespace

bool readyToDownload(bool nothing, const std::string& kind, const std::string& url) {
  if (nothing) {
    printError("Tried to download empty %s, %s", kind.c_str(), url.c_str());
    return false;
  }
  if (!emptyDownloadFolderForRip() || !emptyWorkFolder(kDownloadingFolder) ||
      !emptyWorkFolder(kTaggingFolder)) {
    std::string named = kind;
    named[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(named[0])));
    printError("%s download couldn't clean tmp download folder", named.c_str());
    return false;
  }
  return true;
}

AlbumTags albumTags(const std::string& artist, const std::string& album, const CoverResult& cover) {
  return {artist, album, cover.picture};
}

bool coverTagAndFile(CoverFetch& cover, AlbumTagging& tagging, const std::string& musicFolder,
                     const std::string& artist, const std::string& album, bool complete,
                     const Progress& progress) {
  progress(80);
  const CoverResult& picture = cover.finish();
  printErrors(picture.errors);
  const std::vector<std::filesystem::path> tracks =
      writeMetadataToTmpFolder(tagging, albumTags(artist, album, picture));
  // The downloads are in their tagged copies now.
  emptyWorkFolder(kDownloadingFolder);
  emptyWorkFolder(kTaggingFolder);
  progress(95);
  // A track that could not be placed must not cost the earlier rip its own.
  if (!fileTracks(musicFolder, artist, album, tracks, picture.arrived,
                  complete && !tagging.lostTrack()))
    return false;
  // The tracks are in the library now: their downloads need not be kept.
  printErrors(forgetFinishedDownloads(tagging.placedLinks()));
  progress(100);
  return true;
}
