// Holds a folder open the way an Explorer window or a music player on Windows
// does, without sharing its deletion, so that nobody can rename it meanwhile.
//
//   hold-folder.exe <folder> <marker file> <seconds>
//
// Writes the marker file once the folder is held, then waits.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hold-folder <folder> <marker file> <seconds>\n");
    return 2;
  }
  HANDLE folder = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold-folder: cannot open the folder (error %lu)\n", GetLastError());
    return 1;
  }
  HANDLE marker = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(marker);
  Sleep(static_cast<DWORD>(_wtoi(argv[3])) * 1000);
  CloseHandle(folder);
  return 0;
}
