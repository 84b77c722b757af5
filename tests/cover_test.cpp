#include "cover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "info_record.h"

namespace {

// Every real cover comes over HTTPS: nothing the program sets may loosen the
// check of the server's certificate, on any system.
TEST(CoverTransfer, LeavesCertificateChecksOn) {
  const CURLoption loosening[] = {CURLOPT_SSL_VERIFYPEER,       CURLOPT_SSL_VERIFYHOST,
                                  CURLOPT_PROXY_SSL_VERIFYPEER, CURLOPT_PROXY_SSL_VERIFYHOST,
                                  CURLOPT_SSL_OPTIONS,          CURLOPT_PROXY_SSL_OPTIONS,
                                  CURLOPT_SSLVERSION,           CURLOPT_SSL_VERIFYSTATUS};
  for (const CoverTransferOption& setting : coverTransferOptions())
    for (CURLoption option : loosening) EXPECT_NE(setting.option, option);

  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(curl->ssl_version, nullptr);
  EXPECT_NE(curl->features & CURL_VERSION_SSL, 0);
#ifdef _WIN32
  // Our own static libcurl: Schannel and the system's certificate store, with
  // no bundle path of the machine that built it.
  EXPECT_NE(std::strstr(curl->ssl_version, "Schannel"), nullptr) << curl->ssl_version;
  EXPECT_EQ(curl->cainfo, nullptr) << curl->cainfo;
  EXPECT_EQ(curl->capath, nullptr) << curl->capath;
#endif
}

}  // namespace

namespace {

TEST(CoverCandidates, BestFirstThenTheFirstEntrysOnce) {
  const nlohmann::json record = nlohmann::json::parse(R"({
    "thumbnails": [{"url": "a"}, {"url": 5}, {"id": "no url"}, "x", null, {"url": "b"}, {"url": "a"}],
    "entries": [null, 3, {"thumbnails": [{"url": "c"}, {"url": "b"}, {"url": "d"}]},
                {"thumbnails": [{"url": "e"}]}]
  })");
  EXPECT_EQ(coverCandidates(record), (std::vector<std::string>{"a", "b", "d", "c"}));

  const struct {
    const char* record;
    std::vector<std::string> urls;
  } cases[] = {
      {R"({"thumbnails": []})", {}},
      {R"({"thumbnails": "x", "entries": {"thumbnails": [{"url": "a"}]}})", {}},
      {R"({"entries": [{"thumbnails": [{"url": "a"}, {"url": "b"}]}]})", {"b", "a"}},
      {R"({"entries": [{"title": "no pictures"}, {"thumbnails": [{"url": "a"}]}]})", {}},
      {R"([1, 2])", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(coverCandidates(nlohmann::json::parse(c.record)), c.urls) << c.record;
}

}  // namespace

namespace {

// The tags take the cover from what the step read back; a cover that cannot
// be read back (here a folder in its place) is said, not left out silently.
TEST(CoverReadBack, GivesThePictureOrSaysWhyNot) {
  const std::string folder = testing::TempDir() + "pellorin-cover-read-back";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder + "/cover.jpg");
  CoverResult unreadable;
  unreadable.picture = "left over";
  readCoverBack(folder + "/cover.jpg", unreadable);
  EXPECT_EQ(unreadable.picture, "");
  EXPECT_EQ(unreadable.errors, std::vector<std::string>{"Couldn't read " + folder +
                                                        "/cover.jpg; the tracks are tagged "
                                                        "without a picture"});

  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/cover.jpg", std::ios::binary) << "\xFF\xD8\xFF picture";
  CoverResult readable;
  readCoverBack(folder + "/cover.jpg", readable);
  EXPECT_EQ(readable.picture, "\xFF\xD8\xFF picture");
  EXPECT_TRUE(readable.errors.empty());
  std::filesystem::remove_all(folder);
}

}  // namespace
