// A fresh folder under the system's temporary folder, made the working folder
// for the test (with tmp/download in it), and removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

class InTempFolder : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    folder_ =
        makeFreshFolder(fs::temp_directory_path() /
                        (std::string("pellorin-unit-") +
                         testing::UnitTest::GetInstance()->current_test_info()->name() + "-"));
    ASSERT_FALSE(folder_.empty());
    fs::create_directories(folder_ / "tmp" / "download");
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code error;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(folder_, error);
  }
  // A folder made for this test alone, its name `prefix` and six characters
  // more; empty when none could be made.
  static fs::path makeFreshFolder(const fs::path& prefix) {
#ifdef _WIN32
    // Making a folder fails when one of that name exists.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[7];
      std::snprintf(suffix, sizeof suffix, "%06x", random() & 0xFFFFFF);
      fs::path candidate = prefix;
      candidate += suffix;
      std::error_code error;
      if (fs::create_directory(candidate, error)) return candidate;
    }
    return fs::path();
#else
    std::string pattern = prefix.string() + "XXXXXX";
    return mkdtemp(&pattern[0]) ? fs::path(pattern) : fs::path();
#endif
  }
  static void write(const fs::path& file, const std::string& text) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path folder_;
  fs::path previous_;
};
