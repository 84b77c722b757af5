#include "mpeg_audio.h"

#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/tdebuglistener.h>
#include <taglib/xingheader.h>

#include <exception>

namespace {

class QuietListener : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

}  // namespace

void silenceTagLib() {
  static QuietListener quiet;
  static const bool silenced = (TagLib::setDebugListener(&quiet), true);
  (void)silenced;
}

bool isWholeAudio(TagLib::MPEG::File& mp3) {
  const auto first = mp3.firstFrameOffset();
  const auto last = mp3.lastFrameOffset();
  if (first < 0 || last < first) return false;
  auto end = mp3.length();
  if (mp3.hasID3v1Tag()) end -= 128;
  const TagLib::MPEG::Properties* properties = mp3.audioProperties();
  const TagLib::MPEG::XingHeader* xing = properties ? properties->xingHeader() : nullptr;
  if (xing && xing->totalSize() > 0)
    return end - first >= static_cast<decltype(end)>(xing->totalSize());
  const TagLib::MPEG::Header lastFrame(&mp3, last, false);
  return lastFrame.isValid() && last + lastFrame.frameLength() <= end;
}

double lengthOf(TagLib::MPEG::File& mp3) {
  const TagLib::MPEG::Properties* properties = mp3.audioProperties();
  return properties ? properties->lengthInMilliseconds() / 1000.0 : 0;
}

bool readsAsWholeAudio(const std::filesystem::path& file) {
  silenceTagLib();
  try {
    TagLib::MPEG::File mp3(file.c_str(), true, TagLib::AudioProperties::Accurate);
    return mp3.isValid() && mp3.firstFrameOffset() >= 0 && isWholeAudio(mp3);
  } catch (const std::exception&) {
    return false;
  }
}

double audioSeconds(const std::filesystem::path& file) {
  silenceTagLib();
  try {
    TagLib::MPEG::File mp3(file.c_str(), true, TagLib::AudioProperties::Accurate);
    return mp3.isValid() && mp3.firstFrameOffset() >= 0 ? lengthOf(mp3) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}
