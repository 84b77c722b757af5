#include "id3.h"

#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/textidentificationframe.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "mpeg_audio.h"
#include "picture.h"
#include "platform.h"

namespace {

TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

void addText(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
  frame->setText(utf8(text));
  tag.addFrame(frame);
}

// The text of the first frame `id` of the tag; empty when there is none.
std::string frameText(const TagLib::ID3v2::Tag& tag, const char* id) {
  const TagLib::ID3v2::FrameList& frames = tag.frameListMap()[id];
  return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit(true);
}

// The text of the user text frame described `description`; empty when there is none.
std::string userText(TagLib::ID3v2::Tag& tag, const char* description) {
  auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(&tag, description);
  if (!frame || frame->fieldList().size() < 2) return std::string();
  return frame->fieldList()[1].to8Bit(true);
}

void addUserText(TagLib::ID3v2::Tag& tag, const char* description, const std::string& text) {
  auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
  frame->setDescription(description);
  frame->setText(utf8(text));
  tag.addFrame(frame);
}

const char* const kTrackGain = "REPLAYGAIN_TRACK_GAIN";
const char* const kTrackPeak = "REPLAYGAIN_TRACK_PEAK";
const char* const kGatingBlocks = "PELLORIN_GATING_BLOCKS";
const char* const kAlbumGain = "REPLAYGAIN_ALBUM_GAIN";
const char* const kAlbumPeak = "REPLAYGAIN_ALBUM_PEAK";
// The longest album texts: the room every tagged copy keeps for them.
const char* const kLongestGain = "-00.00 dB";
const char* const kLongestPeak = "0.000000";

// The album gain's frames with these texts, as the end of a tag holds them.
TagLib::ByteVector albumGainFrames(const std::string& gain, const std::string& peak) {
  TagLib::ID3v2::Tag tag;
  addUserText(tag, kAlbumGain, gain);
  addUserText(tag, kAlbumPeak, peak);
  TagLib::ByteVector frames;
  for (TagLib::ID3v2::Frame* frame : tag.frameList()) frames.append(frame->render());
  return frames;
}

// Where the room for the album's values begins in the rendered ID3v2.3 `tag`:
// at its last two frames, found by their place (the frames walked one after
// another from the header by their sizes, up to the padding), when they are
// the room's `frames`; 0 when they are not.
unsigned roomIn(const TagLib::ByteVector& tag, const TagLib::ByteVector& frames) {
  const unsigned kHeader = 10;  // the tag's header, and each frame's
  unsigned before = 0, last = 0, at = kHeader;
  while (at + kHeader <= tag.size() && tag[at] != '\0') {
    const unsigned long long next =
        at + kHeader + static_cast<unsigned long long>(tag.toUInt(at + 4, true));
    if (next > tag.size()) return 0;
    before = last;
    last = at;
    at = static_cast<unsigned>(next);
  }
  return before > 0 && tag.mid(before, at - before) == frames ? before : 0;
}

// Adds the frames of `tags` to an empty tag.
void fillTag(TagLib::ID3v2::Tag& tag, const TrackTags& tags) {
  addText(tag, "TIT2", tags.title);
  addText(tag, "TPE1", tags.artist);
  addText(tag, "TPE2", tags.albumArtist);
  addText(tag, "TALB", tags.album);
  addText(tag, "TRCK", std::to_string(tags.number));
  // An ID3v2.3 tag holds it as TYER: given as such, it is not made anew (and
  // put last) when the tag is written as one.
  if (!tags.year.empty()) addText(tag, "TYER", tags.year);
  if (tags.compilation) addText(tag, "TCMP", "1");
  if (!tags.link.empty()) {
    auto* purl = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    purl->setDescription("purl");
    purl->setText(utf8(tags.link));
    tag.addFrame(purl);
    auto* comment = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    comment->setLanguage("eng");
    comment->setText(utf8(tags.link));
    tag.addFrame(comment);
  }
  if (!tags.trackGain.empty()) {
    addUserText(tag, kTrackGain, tags.trackGain);
    addUserText(tag, kTrackPeak, tags.trackPeak);
    addUserText(tag, kGatingBlocks, tags.gatingBlocks);
  }
  if (!tags.picture.empty()) {
    auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
    picture->setMimeType(pictureKind(tags.picture) == PictureKind::kPng ? "image/png"
                                                                        : "image/jpeg");
    picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    picture->setDescription("Album cover");
    picture->setPicture(
        TagLib::ByteVector(tags.picture.data(), static_cast<unsigned int>(tags.picture.size())));
    tag.addFrame(picture);
  }
}

// The ID3v2.3 tag of `tags`, with the room for the album's values last among
// its frames when `withRoom`, as the longest values.
TagLib::ByteVector renderTag(const TrackTags& tags, bool withRoom) {
  TagLib::ID3v2::Tag tag;
  fillTag(tag, tags);
  // The album's frames come last, so that what they do not take of their
  // room is the tag's padding.
  if (withRoom) {
    addUserText(tag, kAlbumGain, kLongestGain);
    addUserText(tag, kAlbumPeak, kLongestPeak);
  }
  return tag.render(TagLib::ID3v2::v3);
}

// Copies the bytes [from, to) of `in` to `out`. False when they could not all
// be read or written.
bool copyBytes(FILE* in, long long from, long long to, FILE* out) {
  if (std::fseek(in, static_cast<long>(from), SEEK_SET) != 0) return false;
  char buffer[1 << 16];
  for (long long left = to - from; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<long long>(left, sizeof buffer));
    const size_t got = std::fread(buffer, 1, want, in);
    if (got != want || std::fwrite(buffer, 1, got, out) != got) return false;
    left -= static_cast<long long>(got);
  }
  return true;
}

}  // namespace

bool writeTaggedCopy(const std::filesystem::path& source, const std::filesystem::path& copy,
                     const TrackTags& tags, AlbumGainRoom* room) {
  silenceTagLib();
  try {
    long long audioStart = 0, audioEnd = 0;
    {
      TagLib::MPEG::File mp3(source.c_str(), false);
      // A file that holds no MPEG frame is no track, whatever TagLib makes of it.
      if (!mp3.isValid() || mp3.firstFrameOffset() < 0) return false;
      // The audio: everything but the tag in front, the APE tag and the ID3v1
      // tag at the end.
      audioEnd = mp3.length();
      if (mp3.hasID3v1Tag()) audioEnd -= 128;
      if (mp3.hasAPETag()) audioEnd -= mp3.APETag()->footer()->completeTagSize();
      mp3.seek(0);
      if (mp3.hasID3v2Tag() && mp3.readBlock(3) == TagLib::ID3v2::Header::fileIdentifier())
        audioStart = mp3.ID3v2Tag()->header()->completeTagSize();
      if (audioEnd < audioStart) return false;
    }
    if (room) *room = AlbumGainRoom();
    const bool keepsRoom = !tags.trackGain.empty() || tags.albumGainOnly;
    TagLib::ByteVector rendered = renderTag(tags, keepsRoom);
    const TagLib::ByteVector longest = albumGainFrames(kLongestGain, kLongestPeak);
    const unsigned at = keepsRoom ? roomIn(rendered, longest) : 0;
    // Should the room not come out last, the track is tagged all the same,
    // without the album's values.
    if (keepsRoom && at == 0) rendered = renderTag(tags, false);
    if (at > 0) {
      // Until the album's values are known the room holds the track's own,
      // or is padding when it has none or they are too long for it.
      const TagLib::ByteVector own = albumGainFrames(tags.trackGain, tags.trackPeak);
      const bool ownFit = !tags.trackGain.empty() && own.size() <= longest.size();
      for (unsigned i = 0; i < longest.size(); ++i)
        rendered[at + i] = ownFit && i < own.size() ? own[i] : '\0';
      if (room) *room = {at, static_cast<long long>(longest.size())};
    }
    FILE* in = openFile(utf8FromPath(source), "rb");
    if (!in) return false;
    FILE* out = openFile(utf8FromPath(copy), "wb");
    bool written = out &&
                   std::fwrite(rendered.data(), 1, rendered.size(), out) == rendered.size() &&
                   copyBytes(in, audioStart, audioEnd, out);
    std::fclose(in);
    if (out) written = std::fclose(out) == 0 && written;
    return written;
  } catch (const std::exception&) {
    return false;
  }
}

bool writeAlbumGain(const std::filesystem::path& copy, const AlbumGainRoom& room,
                    const std::string& gain, const std::string& peak) {
  if (room.bytes <= 0) return false;
  try {
    TagLib::ByteVector frames = albumGainFrames(gain, peak);
    if (frames.size() > room.bytes) return false;
    frames.resize(static_cast<unsigned>(room.bytes), '\0');
    FILE* out = openFile(utf8FromPath(copy), "r+b");
    if (!out) return false;
    bool written = std::fseek(out, static_cast<long>(room.at), SEEK_SET) == 0 &&
                   std::fwrite(frames.data(), 1, frames.size(), out) == frames.size();
    written = std::fclose(out) == 0 && written;
    return written;
  } catch (const std::exception&) {
    return false;
  }
}

FiledTrack readFiledTrack(const std::filesystem::path& file) {
  silenceTagLib();
  FiledTrack track;
  try {
    TagLib::MPEG::File mp3(file.c_str(), true, TagLib::AudioProperties::Accurate);
    TagLib::ID3v2::Tag* tag = mp3.isValid() ? mp3.ID3v2Tag(false) : nullptr;
    if (!tag || mp3.firstFrameOffset() < 0) return track;
    track.readable = true;
    track.title = frameText(*tag, "TIT2");
    track.artist = frameText(*tag, "TPE1");
    track.albumArtist = frameText(*tag, "TPE2");
    track.album = frameText(*tag, "TALB");
    track.link = userText(*tag, "purl");
    // TagLib reads an ID3v2.3 tag's TYER as TDRC.
    track.year = frameText(*tag, "TDRC");
    track.trackGain = userText(*tag, kTrackGain);
    track.trackPeak = userText(*tag, kTrackPeak);
    track.gatingBlocks = userText(*tag, kGatingBlocks);
    track.whole = isWholeAudio(mp3);
    track.seconds = lengthOf(mp3);
  } catch (const std::exception&) {
    track.readable = false;
  }
  return track;
}
