#include "id3.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/textidentificationframe.h>

#include <exception>

#include "picture.h"

namespace {

// TagLib tells of damaged files on standard error; the program says what
// matters in its own lines.
class QuietListener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void silenceTagLib() {
  static QuietListener quiet;
  static const bool silenced = (TagLib::setDebugListener(&quiet), true);
  (void)silenced;
}

TagLib::String utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

void addText(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
  frame->setText(utf8(text));
  tag.addFrame(frame);
}

}  // namespace

bool writeId3Tags(const std::filesystem::path& file, const TrackTags& tags) {
  silenceTagLib();
  try {
    // The native form of the path: UTF-16 on Windows, bytes elsewhere.
    TagLib::MPEG::File mp3(file.c_str(), false);
    // A file that holds no MPEG frame is no track, whatever TagLib makes of it.
    if (!mp3.isValid() || mp3.firstFrameOffset() < 0) return false;
    TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag(true);
    // Removing a frame deletes it; the tag's own list is read afresh each time.
    while (!tag->frameList().isEmpty()) tag->removeFrame(tag->frameList().front(), true);
    addText(*tag, "TIT2", tags.title);
    addText(*tag, "TPE1", tags.artist);
    addText(*tag, "TALB", tags.album);
    addText(*tag, "TRCK", std::to_string(tags.number));
    if (!tags.picture.empty()) {
      auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
      picture->setMimeType(pictureKind(tags.picture) == PictureKind::kPng ? "image/png"
                                                                          : "image/jpeg");
      picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
      picture->setDescription("Album cover");
      picture->setPicture(
          TagLib::ByteVector(tags.picture.data(), static_cast<unsigned int>(tags.picture.size())));
      tag->addFrame(picture);
    }
    return mp3.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
  } catch (const std::exception&) {
    return false;
  }
}
