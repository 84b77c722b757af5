// Downloading the audio of each video with yt-dlp, and telling which
// downloads brought a track. Video k of a playlist (k from 1; 1 for a single
// video) downloads into a folder of its own, tmp/download/<k>, so that
// titles never meet and the tracks keep the playlist's order. Nothing here
// prints: what went wrong comes back as text for the caller's "ERROR: " lines.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"

// The folder that video `number` downloads into: "tmp/download/<number>".
std::string videoFolder(size_t number);

// Has yt-dlp download the (non-empty) link's audio as "_<title>.mp3" into the
// video's own folder.
ProcessResult downloadVideo(const std::string& link, size_t number);

// Keeps the track video `number` brought: the one complete MP3 in its folder,
// when yt-dlp ended with status 0. Everything else there (".part", ".webm",
// ".temp.mp3", ".ytdl" files) is removed, and the folder too when no track
// came. False when no track came. `problems` gets a line for each thing that
// could not be listed or removed.
bool keepDownloadedTrack(size_t number, int exitStatus, std::vector<std::string>& problems);

// The downloaded tracks in playlist order: the MP3 in each numbered folder.
// `problems` gets a line for each folder that could not be listed.
std::vector<std::filesystem::path> downloadedTracks(std::vector<std::string>& problems);
