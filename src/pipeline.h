// What the rips of videos and playlists share once their info record is read:
// the names from the record, and once the tracks are downloaded, the road on:
// the cover, the tags, the filing.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content.h"
#include "cover.h"
#include "tagging.h"

// The album from an info record's title, and the artist from `uploader`,
// cleaned of the " - Topic" and "Album - " decorations. False with an "ERROR: "
// line when the record has no text title.
bool namesFromRecord(const nlohmann::json& record, const std::string& uploader, std::string& artist,
                     std::string& album);

// The start of both kinds' download step: false with an "ERROR: " line when
// there is nothing to download ("Tried to download empty <kind>, <url>") or
// the workspace cannot be emptied for the rip ("<Kind> download couldn't
// clean tmp download folder"). `kind` is "video" or "playlist".
bool readyToDownload(bool nothing, const std::string& kind, const std::string& url);

// The album's tags once the cover step has ended.
AlbumTags albumTags(const std::string& artist, const std::string& album, const CoverResult& cover);

// What the rips of both kinds share once the download step has succeeded,
// `tagging` holding every track that arrived: the cover (fetched beside the
// downloads: its lines are printed now), the tags and the filing. Reports 80,
// 95 and 100. When the new tracks must not replace an earlier rip (`complete`
// false: some did not arrive, and the earlier album cannot be shown to lose
// nothing), the earlier rip is kept as it is and the new tracks are kept
// aside instead of filed.
bool coverTagAndFile(CoverFetch& cover, AlbumTagging& tagging, const std::string& musicFolder,
                     const std::string& artist, const std::string& album, bool complete,
                     const Progress& progress);

// The artist and album texts as info() shows them.
void shownNames(const std::string& artist, const std::string& album, std::string& shownArtist,
                std::string& shownAlbum);
