#include "chapters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "names.h"

namespace {

// A chapter as the record lists it.
struct ListedChapter {
  double start = 0;
  double end = -1;  // negative: the record gives none that makes sense
  std::string title;
};

// Less than this from one start to the next is no length at all.
constexpr double kNoLength = 0.5;

// The decorations of an album video's title, lower case: what such uploads
// put in brackets, or after the album's name, besides the name itself.
const char* const kDecorations[] = {
    "full album",
    "full album hd",
    "full album hq",
    "full album 4k",
    "hd full album",
    "full album stream",
    "official full album",
    "official full album stream",
    "full album official",
    "the full album",
    "complete album",
    "full lp",
    "full ep",
    "hd",
    "hq",
    "4k",
    "hd audio",
    "hq audio",
};
// Of them, those that also stand after the name without brackets
// ("Artist - Album Full Album HD"); "HD" alone there may be the album's own.
const char* const kTrailingDecorations[] = {
    "full album",        "full album hd",       "full album hq", "full album 4k", "hd full album",
    "full album stream", "official full album", "full lp",       "full ep",       "complete album",
};

bool isBlank(char c) { return c == ' '; }

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The text with control characters (C0, DEL and C1) as blanks, each run of
// blanks as one, none at either end.
std::string tidy(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    bool control = byte < 0x20 || byte == 0x7F;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        control = true;
        ++i;
      }
    }
    const char c = control ? ' ' : text[i];
    if (isBlank(c) && (out.empty() || isBlank(out.back()))) continue;
    out += c;
  }
  while (!out.empty() && isBlank(out.back())) out.pop_back();
  return out;
}

// Cuts the text to at most `maxBytes` without splitting a UTF-8 character.
void cutToBytes(std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.erase(cut);
  while (!text.empty() && isBlank(text.back())) text.pop_back();
}

bool allDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool isYear(const std::string& text) {
  return text.size() == 4 && allDigits(text) &&
         (text.compare(0, 2, "19") == 0 || text.compare(0, 2, "20") == 0);
}

// What a bracket's text is when it is a decoration: empty `year` for one
// without a year. False when it is part of the name.
bool decoration(const std::string& inner, std::string& year) {
  // A year may stand with the words: "Full Album, 1975", "1975 Full LP".
  std::string words;
  year.clear();
  size_t at = 0;
  while (at < inner.size()) {
    size_t end = inner.find(' ', at);
    if (end == std::string::npos) end = inner.size();
    std::string word = inner.substr(at, end - at);
    at = end + 1;
    while (!word.empty() && (word.back() == ',' || word.back() == ';')) word.pop_back();
    if (word.empty() || word == "-" || word == "|" || word == "/") continue;
    if (year.empty() && isYear(word)) {
      year = word;
      continue;
    }
    if (!words.empty()) words += ' ';
    words += word;
  }
  if (words.empty()) return !year.empty();
  const std::string lower = lowerAscii(words);
  for (const char* known : kDecorations)
    if (lower == known) return true;
  return false;
}

// Takes one bracketed decoration out of `text`; false when it holds none.
bool takeBracketedDecoration(std::string& text, std::string& year) {
  static const std::pair<std::string, std::string> kBrackets[] = {
      {"(", ")"}, {"[", "]"}, {"\xE3\x80\x90", "\xE3\x80\x91"} /* 【 】 */};
  for (const auto& [open, close] : kBrackets) {
    for (size_t from = text.find(open); from != std::string::npos;
         from = text.find(open, from + 1)) {
      const size_t to = text.find(close, from + open.size());
      if (to == std::string::npos) break;
      std::string found;
      if (!decoration(tidy(text.substr(from + open.size(), to - from - open.size())), found))
        continue;
      if (year.empty()) year = found;
      text = tidy(text.erase(from, to + close.size() - from));
      return true;
    }
  }
  return false;
}

// Takes an unbracketed decoration off the end of `text`; false when it ends in none.
bool takeTrailingDecoration(std::string& text) {
  const std::string lower = lowerAscii(text);
  for (const char* known : kTrailingDecorations) {
    const std::string tail = std::string(" ") + known;
    if (lower.size() > tail.size() &&
        lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0) {
      text.erase(text.size() - tail.size());
      return true;
    }
  }
  return false;
}

// Drops what separated a decoration from the name: "Album |", "Album -".
void dropTrailingSeparators(std::string& text) {
  static const char* const kSeparators[] = {"|",           "-", ":", "/", "~", "\xE2\x80\x93",
                                            "\xE2\x80\x94"};
  for (bool dropped = true; dropped;) {
    dropped = false;
    while (!text.empty() && isBlank(text.back())) text.pop_back();
    for (const char* separator : kSeparators) {
      const std::string s = separator;
      if (text.size() > s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0) {
        text.erase(text.size() - s.size());
        dropped = true;
      }
    }
  }
}

// Splits "A - B" at its first dash between blanks (hyphen, en or em dash).
bool splitAtDash(const std::string& text, std::string& before, std::string& after, bool last) {
  static const char* const kDashes[] = {" - ", " \xE2\x80\x93 ", " \xE2\x80\x94 "};
  size_t at = std::string::npos, length = 0;
  for (const char* dash : kDashes) {
    const size_t found = last ? text.rfind(dash) : text.find(dash);
    if (found == std::string::npos) continue;
    if (at == std::string::npos || (last ? found > at : found < at)) {
      at = found;
      length = std::char_traits<char>::length(dash);
    }
  }
  if (at == std::string::npos) return false;
  before = tidy(text.substr(0, at));
  after = tidy(text.substr(at + length));
  return !before.empty() && !after.empty();
}

// The title with its numbering taken off; as it was when it has none, or
// nothing would be left.
std::string withoutNumbering(const std::string& title, size_t number) {
  const bool bracketed = !title.empty() && (title[0] == '(' || title[0] == '[');
  const size_t from = bracketed ? 1 : 0;
  size_t at = from;
  while (at < title.size() && title[at] >= '0' && title[at] <= '9') ++at;
  const std::string numeral = title.substr(from, at - from);
  if (numeral.empty() || numeral.size() > 3) return title;
  size_t rest = at;
  if (bracketed) {
    if (at >= title.size() || title[at] != (title[0] == '(' ? ')' : ']')) return title;
    rest = at + 1;
  } else {
    size_t mark = at;
    while (mark < title.size() && isBlank(title[mark])) ++mark;
    const size_t dash =
        title.compare(mark, 1, "-") == 0 ? 1
        : title.compare(mark, 3, "\xE2\x80\x93") == 0 || title.compare(mark, 3, "\xE2\x80\x94") == 0
            ? 3
            : 0;
    if (mark < title.size() && std::string(".):").find(title[mark]) != std::string::npos) {
      rest = mark + 1;
    } else if (dash > 0) {
      rest = mark + dash;
      // "3-D Man" is a title: a dash of numbering stands apart from one side.
      if (mark == at && rest < title.size() && !isBlank(title[rest])) return title;
    } else if (mark > at && std::stoul(numeral) == number) {
      // "03 Lantern" is numbered only as the third track: "99 Luftballons" is a title.
      rest = mark;
    } else {
      return title;
    }
  }
  // "1.5 Title", "2:30 Title": the number goes on, so it is the title's own.
  if (rest < title.size() && title[rest] >= '0' && title[rest] <= '9') return title;
  const std::string left = tidy(title.substr(rest));
  return left.empty() ? title : left;
}

bool sameName(const std::string& a, const std::string& b) { return foldCase(a) == foldCase(b); }

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f s", seconds);
  return text;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A finite number of seconds, no larger than any video runs.
bool seconds(const nlohmann::json* value, double& out) {
  if (!value || !value->is_number()) return false;
  const double number = value->get<double>();
  if (!std::isfinite(number) || number > 1e7 || number < -1e7) return false;
  out = number;
  return true;
}

// How much of [0, duration] the chapters' own spans cover.
double coveredShare(std::vector<ListedChapter> chapters, double duration) {
  for (size_t i = 0; i < chapters.size(); ++i) {
    double end = chapters[i].end;
    if (end <= chapters[i].start) end = i + 1 < chapters.size() ? chapters[i + 1].start : duration;
    chapters[i].start = std::clamp(chapters[i].start, 0.0, duration);
    chapters[i].end = std::clamp(end, chapters[i].start, duration);
  }
  // They are sorted by start: the union, span by span.
  double covered = 0, reached = 0;
  for (const ListedChapter& chapter : chapters) {
    const double from = std::max(chapter.start, reached);
    if (chapter.end > from) covered += chapter.end - from;
    reached = std::max(reached, chapter.end);
  }
  return duration > 0 ? covered / duration : 0;
}

}  // namespace

std::optional<AlbumNames> albumNamesOfTitle(const std::string& videoTitle) {
  std::string text = tidy(videoTitle);
  AlbumNames names;
  for (bool taken = true; taken;) {
    taken = takeBracketedDecoration(text, names.year);
    dropTrailingSeparators(text);
    if (takeTrailingDecoration(text)) taken = true;
    dropTrailingSeparators(text);
  }
  if (!splitAtDash(text, names.artist, names.album, false)) return std::nullopt;
  return names;
}

ChapterTitle chapterTrackTitle(const std::string& chapterTitle, size_t number,
                               const std::string& albumArtist) {
  std::string title = tidy(chapterTitle);
  cutToBytes(title, kLongestChapterTitle);
  ChapterTitle track;
  if (title.empty()) {
    track.title = "Track " + std::to_string(number);
    return track;
  }
  title = withoutNumbering(title, number);
  std::string before, after;
  if (!albumArtist.empty() && splitAtDash(title, before, after, false) &&
      sameName(before, albumArtist)) {
    title = after;
  } else if (!albumArtist.empty() && splitAtDash(title, before, after, true) &&
             sameName(after, albumArtist)) {
    title = before;
  } else if (splitAtDash(title, before, after, false)) {
    track.artist = before;
    title = after;
  }
  track.title = title;
  return track;
}

ChapterAlbum chapterAlbum(const nlohmann::json& record, const std::string& albumArtist) {
  ChapterAlbum album;
  album.artist = albumArtist;
  const nlohmann::json* listed = member(record, "chapters");
  if (!listed || listed->is_null()) return album;
  if (!listed->is_array()) {
    album.oneTrack = "its chapters are no list";
    return album;
  }
  // One or two chapters are a song's parts (an intro, an outro): the video is
  // one track, as any other, and there is nothing to say.
  if (listed->size() < kMinAlbumTracks) return album;
  std::vector<ListedChapter> chapters;
  double lastEnd = 0;
  for (const nlohmann::json& entry : *listed) {
    ListedChapter chapter;
    if (!seconds(member(entry, "start_time"), chapter.start)) continue;
    seconds(member(entry, "end_time"), chapter.end);
    const nlohmann::json* title = member(entry, "title");
    if (title && title->is_string()) chapter.title = title->get<std::string>();
    lastEnd = std::max(lastEnd, chapter.end);
    chapters.push_back(std::move(chapter));
  }
  if (chapters.empty()) {
    album.oneTrack = "none of its chapters says where it starts";
    return album;
  }
  double duration = 0;
  if (!seconds(member(record, "duration"), duration) || duration <= 0) duration = lastEnd;
  if (duration <= 0) {
    album.oneTrack = "its length is unknown";
    return album;
  }

  std::stable_sort(
      chapters.begin(), chapters.end(),
      [](const ListedChapter& a, const ListedChapter& b) { return a.start < b.start; });
  const double covered = coveredShare(chapters, duration);
  // From the end, so that of two chapters at one time the later stays.
  std::vector<ListedChapter> kept;
  double next = duration;
  for (size_t i = chapters.size(); i-- > 0;) {
    ListedChapter& chapter = chapters[i];
    chapter.start = std::max(chapter.start, 0.0);
    if (chapter.start + kNoLength > next) continue;
    next = chapter.start;
    kept.push_back(std::move(chapter));
  }
  std::reverse(kept.begin(), kept.end());
  if (!kept.empty()) kept.front().start = 0;

  const size_t count = kept.size();
  std::vector<double> lengths;
  for (size_t i = 0; i < count; ++i)
    lengths.push_back((i + 1 < count ? kept[i + 1].start : duration) - kept[i].start);
  const size_t shortest = std::min_element(lengths.begin(), lengths.end()) - lengths.begin();
  const size_t longOnes = std::count_if(lengths.begin(), lengths.end(),
                                        [](double length) { return length >= kLongTrack; });
  bool alike = true;
  for (size_t i = 1; i < count && alike; ++i)
    alike = sameName(tidy(kept[i].title), tidy(kept[0].title));

  if (count < kMinAlbumTracks) {
    album.oneTrack = "it has " + std::to_string(count) + (count == 1 ? " chapter" : " chapters") +
                     "; an album has at least " + std::to_string(kMinAlbumTracks);
  } else if (count > kMaxAlbumTracks) {
    album.oneTrack = "it has " + std::to_string(count) + " chapters, more than an album's " +
                     std::to_string(kMaxAlbumTracks);
  } else if (covered < kMinCoverage) {
    album.oneTrack =
        "its chapters cover only " + std::to_string(static_cast<int>(covered * 100)) + "% of it";
  } else if (lengths[shortest] < kShortestTrack) {
    album.oneTrack = "its chapter " + std::to_string(shortest + 1) + " lasts only " +
                     secondsText(lengths[shortest]) + "; an album's tracks last " +
                     secondsText(kShortestTrack) + " or more";
  } else if (longOnes < kMinAlbumTracks) {
    album.oneTrack = "only " + std::to_string(longOnes) +
                     " of its chapters last a minute or more; an album has at least " +
                     std::to_string(kMinAlbumTracks) + " such";
  } else if (alike) {
    album.oneTrack = tidy(kept[0].title).empty() ? "its chapters have no titles"
                                                 : "its chapters are all titled alike";
  }
  if (!album.oneTrack.empty()) return album;

  for (size_t i = 0; i < count; ++i) {
    ChapterTrack track;
    track.start = kept[i].start;
    track.end = i + 1 < count ? kept[i + 1].start : duration;
    const ChapterTitle named = chapterTrackTitle(kept[i].title, i + 1, albumArtist);
    track.title = named.title;
    track.artist = named.artist.empty() ? albumArtist : named.artist;
    album.tracks.push_back(std::move(track));
  }
  // One artist for all: the album is theirs, as for a playlist; otherwise a compilation.
  const bool oneArtist =
      std::all_of(album.tracks.begin(), album.tracks.end(), [&](const ChapterTrack& track) {
        return sameName(track.artist, album.tracks.front().artist);
      });
  if (oneArtist)
    album.artist = album.tracks.front().artist;
  else
    album.compilation = true;
  return album;
}
