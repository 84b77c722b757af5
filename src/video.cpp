#include "video.h"

#include "cover.h"
#include "downloads.h"
#include "earlier_album.h"
#include "finished_downloads.h"
#include "info_record.h"
#include "links.h"
#include "music_folder.h"
#include "pipeline.h"
#include "platform.h"
#include "process.h"
#include "utils.h"
#include "workspace.h"

Video::Video(const std::string& link) : url(rewriteMusicHost(link)) {}

bool Video::rip(const std::string& musicFolder, Progress progress) {
  progress(0);
  // A link copied while a playlist plays names the list too: only the video counts.
  data = writeAndReturnDataJson(url, {"--no-playlist"});
  std::string uploader;
  if (!textMember(data, "/uploader", uploader) || !namesFromRecord(data, uploader, artist, album))
    return false;
  coverUrls_ = coverCandidates(data);
  earlier_ = readEarlierAlbum(destinationFolder(musicFolder, artist, album));
  progress(50);
  if (!download()) return false;
  return coverTagAndFile(cover_, tagging_, musicFolder, artist, album, true, progress);
}

void Video::info(std::string& shownArtist, std::string& shownAlbum) {
  shownNames(artist, album, shownArtist, shownAlbum);
}

bool Video::download() {
  if (!readyToDownload(url.empty(), "video", url)) return false;
  cover_.start(coverUrls_);
  // The whole track an earlier rip of the album holds is taken from there.
  // A download that finished for an earlier rip is taken too.
  VideoTrack track = {url, {}, {}, {}};
  if (const EarlierTrack* earlier = reusableTrack(earlier_, url)) {
    track = earlierVideoTrack(*earlier, url);
  } else if (!takeFinishedDownload(url, track)) {
    const ProcessResult download = downloadVideo(url);
    if (!download.failure.empty()) printError("%s", download.failure.c_str());
    std::vector<std::string> problems;
    track.file =
        keepDownloadedTrack(pathFromUtf8(kVideoDownloadFolder), download.exitStatus, problems);
    track.name = utf8FromPath(track.file.filename());
    printErrors(problems);
    std::string problem;
    if (!track.file.empty() && !keepFinishedDownload(track, problem))
      printError("The finished download of %s could not be kept for a later rip: %s", url.c_str(),
                 problem.c_str());
  }
  // The record is the video's own: its year counts over what a track kept.
  const std::string year = releaseYear(data);
  if (!year.empty()) track.year = year;
  if (track.file.empty()) {
    cover_.abandon();
    printError("Failed to download video");
    return false;
  }
  tagging_.add(track);
  return true;
}
