// ReplayGain values that a file hands back, damaged or hostile: in an earlier
// track's tags and in what a kept download keeps beside it. None of them is
// taken on trust: the track is measured again, with no line, and every track
// is filed tagged with the values a fresh measurement gives. And what the tag
// around the album's values holds (a cover whose JPEG comment holds the
// room's bytes, a track that decodes beyond ten times full scale) costs no
// track its tags.
#include "e2e_fixture.h"

namespace {

const char* const kGain = "REPLAYGAIN_TRACK_GAIN";
const char* const kPeak = "REPLAYGAIN_TRACK_PEAK";
const char* const kBlocks = "PELLORIN_GATING_BLOCKS";

std::string bigEndian(size_t value, int bits) {
  std::string bytes(4, '\0');
  for (int i = 3; i >= 0; --i, value >>= bits)
    bytes[i] = static_cast<char>(value & ((1u << bits) - 1));
  return bytes;
}

// An ID3v2.3 user text frame, Latin-1, as a tag holds it.
std::string userTextFrame(const std::string& description, const std::string& text) {
  const std::string body = std::string(1, '\0') + description + '\0' + text;
  return "TXXX" + bigEndian(body.size(), 8) + std::string(2, '\0') + body;
}

// The frames of the ID3v2.3 tag that `mp3` begins with, as they are written,
// and the offset where the audio after the tag begins.
std::vector<std::string> tagFrames(const std::string& mp3, size_t& audio) {
  std::vector<std::string> frames;
  audio = 0;
  if (mp3.compare(0, 4, std::string("ID3\3", 4)) != 0) return frames;
  auto number = [&](size_t at, int bits) {
    size_t value = 0;
    for (size_t i = at; i < at + 4; ++i)
      value = (value << bits) | static_cast<unsigned char>(mp3[i]);
    return value;
  };
  audio = 10 + number(6, 7);
  for (size_t at = 10; at + 10 <= audio && mp3[at] != '\0';) {
    const size_t size = 10 + number(at + 4, 8);
    frames.push_back(mp3.substr(at, size));
    at += size;
  }
  return frames;
}

// The description a user text frame has; empty for any other frame.
std::string descriptionOf(const std::string& frame) {
  if (frame.compare(0, 4, "TXXX") != 0 || frame.size() < 11) return "";
  return frame.substr(11, frame.find('\0', 11) - 11);
}

class HostileReplayGain : public EndToEnd {
 protected:
  static constexpr const char* kLink = "https://www.youtube.com/playlist?list=PLhostileRg";
  static std::string id(int k) { return "hostileRg0" + std::to_string(k); }
  static std::string video(int k) { return "https://www.youtube.com/watch?v=" + id(k); }
  static std::string title(int k) { return "Level " + std::to_string(k + 1); }
  std::string level(int k) const { return root_ + "/level" + std::to_string(k) + ".mp3"; }
  fs::path track(int k) const { return album("Band", "Levels") / (title(k) + ".mp3"); }

  // Three tracks of six seconds at their own levels, `loudest` in place of the
  // second when it is given: the album "Levels" by "Band".
  void addLevels(const std::string& coverUrl, const std::string& loudest = "") {
    const std::string graphs[] = {
        "sine=frequency=440:duration=6,volume=6dB",
        loudest.empty() ? "anoisesrc=color=pink:duration=6:amplitude=0.3:seed=7" : loudest,
        "sine=frequency=1000:duration=6,volume=-6dB"};
    std::vector<std::string> titles;
    json urls = json::array();
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(runCaptured({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                             graphs[k], "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", level(k)},
                            root_, {}, {}, "")
                    .exitCode,
                0);
      titles.push_back(title(k));
    }
    addPlaylist(kLink, "Band", "Levels", titles, coverUrl);
    for (int k = 0; k < 3; ++k) {
      links_[video(k)] = {{"title", title(k)}, {"uploader", "Band"}, {"audio", level(k)}};
      urls.push_back(video(k));
    }
    links_[kLink]["urls"] = urls;
  }

  // The text of the user text frame `description` in track `k`'s tag.
  std::string userText(int k, const std::string& description) const {
    size_t audio = 0;
    for (const std::string& frame : tagFrames(readFile(track(k).string()), audio))
      if (descriptionOf(frame) == description) {
        std::string text = frame.substr(10 + 1 + description.size() + 1);
        return text.substr(0, text.find('\0'));
      }
    return "";
  }

  // Puts `text` in place of the user text frame `description` of track `k`.
  void setUserText(int k, const std::string& description, const std::string& text) const {
    const std::string mp3 = readFile(track(k).string());
    size_t audio = 0;
    std::string frames;
    bool found = false;
    for (const std::string& frame : tagFrames(mp3, audio)) {
      found = found || descriptionOf(frame) == description;
      frames += descriptionOf(frame) == description ? userTextFrame(description, text) : frame;
    }
    ASSERT_TRUE(found) << description;
    writeFile(track(k).string(), std::string("ID3\3\0\0", 6) + bigEndian(frames.size(), 7) +
                                     frames + mp3.substr(audio));
  }

  // Every track is filed tagged under its title, with the ReplayGain of the
  // first rip (a fresh measurement of each), within 0.01 dB.
  void expectFreshValues(const std::vector<Tags>& fresh) const {
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(title(k));
      const Tags tags = probeTags(track(k).string());
      ASSERT_TRUE(tags.ok);
      EXPECT_EQ(tags.title, title(k));
      EXPECT_TRUE(tags.hasPicture);
      ASSERT_FALSE(tags.trackGain.empty() || tags.albumGain.empty());
      EXPECT_NEAR(std::stod(tags.trackGain), std::stod(fresh[k].trackGain), 0.01);
      EXPECT_NEAR(std::stod(tags.albumGain), std::stod(fresh[k].albumGain), 0.01);
      // 0.01 dB of a peak is a factor of 1.00115.
      EXPECT_NEAR(std::stod(tags.trackPeak), std::stod(fresh[k].trackPeak),
                  std::stod(fresh[k].trackPeak) * 0.00115);
      EXPECT_NEAR(std::stod(tags.albumPeak), std::stod(fresh[k].albumPeak),
                  std::stod(fresh[k].albumPeak) * 0.00115);
    }
  }

  // A first rip of the levels, measured afresh: each track's tags, and its
  // gating blocks in `blocks`.
  std::vector<Tags> ripFresh(std::vector<std::string>& blocks) {
    const RunResult first = runToEnd(std::string(kLink) + " end");
    EXPECT_EQ(first.out.find("ERROR"), std::string::npos) << first.out;
    std::vector<Tags> fresh;
    for (int k = 0; k < 3; ++k) {
      fresh.push_back(probeTags(track(k).string()));
      blocks.push_back(userText(k, kBlocks));
      EXPECT_FALSE(fresh.back().trackGain.empty() || blocks.back().empty()) << title(k);
    }
    return fresh;
  }

  struct Hostile {
    const char* what;
    const char* frame;  // the user text of a track's tag
    const char* key;    // the member of a kept download's "loudness"
    std::string value;
  };
  // The values that may stand in the first track's tags or beside its kept
  // download; `otherBlocks` are another track's blocks.
  static std::vector<Hostile> hostileValues(const std::string& otherBlocks) {
    return {
        {"blocks of louder than any audio, more than its length holds", kBlocks, "blocks",
         "v1 9000:4000000"},
        {"as many blocks as a count holds, at the top step", kBlocks, "blocks",
         "v1 100000:4294967295"},
        {"another track's blocks", kBlocks, "blocks", otherBlocks},
        {"a peak no decoder gives", kPeak, "peak", "12.5"},
        {"a peak too small for the track's loudness", kPeak, "peak", "0.000100"},
        {"a gain too long for the album's room", kGain, "gain", "-100 dB"},
        {"a gain its blocks do not give", kGain, "gain", "-30.00 dB"},
    };
  }
};

// A rip again of the album, one value of its first track damaged or hostile:
// the track is taken from the album and measured again, nothing downloaded,
// nothing said, and every track is filed as a fresh rip files it.
TEST_F(HostileReplayGain, EarlierTrackIsMeasuredAgainWhenItsTagsDoNotHoldTogether) {
  addLevels(cover("/cover.jpg"));
  std::vector<std::string> blocks;
  const std::vector<Tags> fresh = ripFresh(blocks);
  for (const Hostile& hostile : hostileValues(blocks[1])) {
    SCOPED_TRACE(hostile.what);
    setUserText(0, hostile.frame, hostile.value);
    ASSERT_EQ(userText(0, hostile.frame), hostile.value);
    fs::remove(work_ + "/ytdlp.log");
    const RunResult again = runToEnd(std::string(kLink) + " end");
    EXPECT_EQ(again.out.find("ERROR"), std::string::npos) << again.out;
    EXPECT_TRUE(downloaded().empty());
    expectFreshValues(fresh);
  }
}

// The same values beside a kept download of the first video (the album gone,
// every video's download kept with the loudness a rip keeps there).
TEST_F(HostileReplayGain, KeptDownloadIsMeasuredAgainWhenWhatItKeepsDoesNotHoldTogether) {
  addLevels(cover("/cover.jpg"));
  std::vector<std::string> blocks;
  const std::vector<Tags> fresh = ripFresh(blocks);
  for (const Hostile& hostile : hostileValues(blocks[1])) {
    SCOPED_TRACE(hostile.what);
    fs::remove_all(album("Band", "Levels"));
    for (int k = 0; k < 3; ++k) {
      const fs::path folder = fs::path(work_) / "tmp/finished" / id(k);
      fs::create_directories(folder);
      const std::string name = "_" + title(k) + ".mp3";
      fs::copy_file(level(k), folder / name, fs::copy_options::overwrite_existing);
      json kept = {
          {"file", name},
          {"title", title(k)},
          {"artist", "Band"},
          {"year", ""},
          {"loudness",
           {{"gain", fresh[k].trackGain}, {"peak", fresh[k].trackPeak}, {"blocks", blocks[k]}}}};
      if (k == 0) kept["loudness"][hostile.key] = hostile.value;
      writeFile((folder / "track.json").string(), kept.dump());
    }
    fs::remove(work_ + "/ytdlp.log");
    const RunResult again = runToEnd(std::string(kLink) + " end");
    EXPECT_EQ(again.out.find("ERROR"), std::string::npos) << again.out;
    EXPECT_TRUE(downloaded().empty());
    expectFreshValues(fresh);
  }
}

// What stands in the tag around the room for the album's values, or goes
// into it, costs no track its tags: a cover whose JPEG comment holds the
// bytes the room is written with first, and a track that decodes beyond ten
// times full scale (its peak is that of a player's 16 bits, full scale).
TEST_F(HostileReplayGain, WhatTheTagHoldsCostsNoTrackItsTags) {
  const std::string jpeg = readFile(media("cover.jpg"));
  const std::string room = userTextFrame("REPLAYGAIN_ALBUM_GAIN", "-00.00 dB") +
                           userTextFrame("REPLAYGAIN_ALBUM_PEAK", "0.000000");
  const std::string commented = jpeg.substr(0, 2) + "\xFF\xFE" +
                                bigEndian(room.size() + 2, 8).substr(2) + room + jpeg.substr(2);
  server_->serve("/commented.jpg", 200, "image/jpeg", commented);
  const struct {
    const char* what;
    std::string cover;
    std::string loudest;  // the second track's audio, as an ffmpeg filter graph
  } cases[] = {
      {"a cover whose comment holds the room's bytes", commented, ""},
      {"a track beyond ten times full scale", jpeg,
       "anoisesrc=color=white:duration=6:amplitude=1:seed=9,volume=26dB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(album("Band", "Levels"));
    addLevels(c.cover == jpeg ? cover("/cover.jpg") : cover("/commented.jpg"), c.loudest);
    const RunResult result = runToEnd(std::string(kLink) + " end");
    EXPECT_EQ(result.out.find("ERROR"), std::string::npos) << result.out;
    EXPECT_EQ(readFile((album("Band", "Levels") / "cover.jpg").string()), c.cover);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(title(k));
      const Tags tags = probeTags(track(k).string());
      EXPECT_EQ(tags.title, title(k));
      EXPECT_TRUE(tags.hasPicture);
      EXPECT_FALSE(tags.trackGain.empty());
      EXPECT_FALSE(tags.albumGain.empty());
      if (!c.loudest.empty() && k == 1) {
        EXPECT_EQ(tags.trackPeak, "1.000000");
      }
    }
  }
}

}  // namespace
