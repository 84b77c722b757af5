#include "long_path_win.h"

#include <gtest/gtest.h>

#include <string>

#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(ExtendedLengthPath, GivesLongAbsolutePathsTheFormWindowsTakesAsItIs) {
  const std::string name(120, 'n');  // two make a path of 248 bytes or more
  const struct {
    std::string path;
    std::string system;
  } cases[] = {
      {"C:/Users/me/Music/Band", "C:/Users/me/Music/Band"},  // short: as it is
      {"C:\\Users\\" + name + "/" + name, "\\\\?\\C:\\Users\\" + name + "\\" + name},
      {"c:/Users//me\\\\" + name + "/./" + name + "/x/..",
       "\\\\?\\c:\\Users\\me\\" + name + "\\" + name},
      {"\\\\server\\share/" + name + "/" + name,
       "\\\\?\\UNC\\server\\share\\" + name + "\\" + name},
      {"\\\\?\\C:\\" + name + "\\" + name, "\\\\?\\C:\\" + name + "\\" + name},
      {"tmp/download/" + name + "/" + name, "tmp/download/" + name + "/" + name},  // relative
      {"/home/me/" + name + "/" + name, "/home/me/" + name + "/" + name},  // no drive: not Windows'
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extendedLengthPath(c.path), c.system) << c.path;
    const std::string back = withoutExtendedLengthPrefix(c.system);
    EXPECT_EQ(back.find("\\\\?\\"), std::string::npos) << back;
  }
  EXPECT_EQ(withoutExtendedLengthPrefix("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
  EXPECT_EQ(withoutExtendedLengthPrefix("//?/C:/x"), "C:/x");
  EXPECT_EQ(withoutExtendedLengthPrefix("C:/x"), "C:/x");
}

#ifdef _WIN32
// Where the program meets the system: a long path goes to it in the
// extended-length form and comes back as the program prints paths.
TEST(ExtendedLengthPath, IsWhatTheWindowsPathsAreMadeOf) {
  const std::string longPath =
      "C:/Users/me/Music/" + std::string(150, 'a') + "/" + std::string(150, 'b');
  const std::filesystem::path path = pathFromUtf8(longPath);
  EXPECT_EQ(path.native().compare(0, 4, L"\\\\?\\"), 0);
  EXPECT_EQ(utf8FromPath(path), longPath);
  EXPECT_EQ(utf8FromPath(path.parent_path()), "C:/Users/me/Music/" + std::string(150, 'a'));
  const std::filesystem::path joined =
      systemPath(pathFromUtf8("C:/Users/me/Music") / pathFromUtf8(std::string(150, 'a')) /
                 pathFromUtf8(std::string(150, 'b')));
  EXPECT_EQ(joined.native(), path.native());
  EXPECT_EQ(plainPath(path).native().compare(0, 2, L"C:"), 0);
}

// Windows lets a program use long paths (where the system allows them) only
// when its manifest says it is aware of them.
TEST(Manifest, DeclaresTheProgramLongPathAware) {
  HMODULE program = LoadLibraryExW(pathFromUtf8(PELLORIN_PROGRAM_FILE).c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr) << PELLORIN_PROGRAM_FILE;
  HRSRC resource = FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(resource, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(program, resource)));
  const std::string manifest(text, SizeofResource(program, resource));
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
      << manifest;
  FreeLibrary(program);
}
#endif

}  // namespace
