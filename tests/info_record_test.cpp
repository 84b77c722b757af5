/*
 * Feeds JSON text to readInfoRecord through a string stream and compares the record it fills with
 * one parsed from the expected text, so spacing and member order don't matter. The cases cover
 * which members survive, kept members of unexpected types, and input that must be refused.
 */
#include "info_record.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(ReadInfoRecord, KeepsOnlyWhatTheRipsRead) {
  std::istringstream in(R"({
    "id": "x", "title": "Album - Record", "uploader": "Band - Topic",
    "formats": [{"format_id": "251", "url": "https://a/b", "title": "not this",
                 "http_headers": {"User-Agent": "u"}, "tbr": 129.5, "width": null}],
    "thumbnails": [{"url": "https://t/0.jpg", "id": "0", "width": 120},
                   {"url": "https://t/1.jpg", "preference": -1, "deep": {"url": "no"}}],
    "entries": [null,
                {"title": "Song", "uploader": "Band", "formats": [{"uploader": "no"}],
                 "thumbnails": [{"url": "https://e/0.jpg", "width": 1}, 3]},
                {"title": "No uploader", "thumbnails": [{"url": "no"}]}, 7],
    "description": {"title": "no", "entries": [1, [2, {"uploader": "no"}]]}
  })");
  nlohmann::json record;
  ASSERT_TRUE(readInfoRecord(in, record));
  // Names count only at their own level: the titles and uploaders inside formats and description
  // are gone. Array elements that are not objects (null, 3, 7) keep their places, and the entry
  // without an uploader shrinks to {}, losing its thumbnails too.
  EXPECT_EQ(record, nlohmann::json::parse(R"({
    "title": "Album - Record", "uploader": "Band - Topic",
    "thumbnails": [{"url": "https://t/0.jpg"}, {"url": "https://t/1.jpg"}],
    "entries": [null, {"uploader": "Band", "thumbnails": [{"url": "https://e/0.jpg"}, 3]}, {},
                7]
  })"));
}

TEST(ReadInfoRecord, KeepsAKeptMemberWholeWhateverItHolds) {
  // Member names are not filtered inside a kept title, so "a" and "b" survive, and a number where
  // a list is usual is no failure.
  std::istringstream in(R"({"title": {"a": [1, {"b": 2}]}, "uploader": 5, "thumbnails": 3})");
  nlohmann::json record;
  ASSERT_TRUE(readInfoRecord(in, record));
  EXPECT_EQ(record, nlohmann::json::parse(
                        R"({"title": {"a": [1, {"b": 2}]}, "uploader": 5, "thumbnails": 3})"));
}

TEST(ReadInfoRecord, FailsOnWhatIsNoJsonDocument) {
  // Skipped members must still be well-formed: the trailing comma and the unclosed list both sit
  // inside formats, which is never kept.
  for (const char* text : {"", "{", R"({"title": "a"} x)", R"({"formats": [1,]})",
                           R"({"id": "x", "formats": [{"url": "a"})", "nul"}) {
    std::istringstream in(text);
    nlohmann::json record;
    EXPECT_FALSE(readInfoRecord(in, record)) << text;
  }
}

}  // namespace
