// What an MPEG audio file's frames and header say of its audio, read with
// TagLib: whether it is all there, and how long it is.
#pragma once

#include <taglib/mpegfile.h>

#include <filesystem>

// Makes TagLib keep quiet: it tells of damaged files on standard error, and
// the program says what matters in its own lines.
void silenceTagLib();

// True when the MPEG audio `mp3` is all there: as long as its own header
// says (the Xing or Info frame), or else ending in a whole frame.
bool isWholeAudio(TagLib::MPEG::File& mp3);
// Its length as its header says (else as its bit rate gives it); 0 when unknown.
double lengthOf(TagLib::MPEG::File& mp3);

// True when `file` is MPEG audio that is all there (isWholeAudio), with or
// without a tag.
bool readsAsWholeAudio(const std::filesystem::path& file);

// The length of the MPEG audio `file` (lengthOf); 0 when it is none TagLib reads.
double audioSeconds(const std::filesystem::path& file);
