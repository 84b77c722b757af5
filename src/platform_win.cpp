// The Windows side of platform.h. Texts are UTF-8 everywhere else in the
// program; they turn into UTF-16 only right at the calls into the system.
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_line.h"
#include "platform.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
  return wide;
}

std::string utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string text(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size,
                      nullptr, nullptr);
  return text;
}

// The system's own words for an error code, as UTF-8 on one line.
std::string systemMessage(DWORD code) {
  const DWORD kCapacity = 512;
  wchar_t buffer[kCapacity];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, kCapacity, nullptr);
  while (length > 0 &&
         (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' '))
    --length;
  if (length == 0) return "error " + std::to_string(code);
  return utf8FromWide(std::wstring(buffer, length));
}

// Closes every handle it was given, on whichever path runProcess leaves by.
struct HandleList {
  std::vector<HANDLE> handles;
  ~HandleList() {
    for (HANDLE handle : handles) CloseHandle(handle);
  }
};

// An inheritable duplicate of one of our standard handles, or nullptr when we
// have none. The original may be a console handle that is not inheritable, and
// several threads start children at once, so each child gets its own copy
// instead of changing the flags of the shared original.
HANDLE inheritableCopy(DWORD which, HandleList& owned) {
  HANDLE original = GetStdHandle(which);
  if (original == nullptr || original == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  owned.handles.push_back(copy);
  return copy;
}

// The null device as an inheritable handle: a tool's standard input.
HANDLE nullDevice(HandleList& owned) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE device = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) return nullptr;
  owned.handles.push_back(device);
  return device;
}

// The job every child is put in. Its only handle is ours and is never
// inherited, so when the program ends, however it ends, the system closes it
// and ends every process in the job.
HANDLE childrenJob() {
  static const HANDLE job = [] {
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    if (!created) return HANDLE(nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return created;
  }();
  return job;
}

}  // namespace

void prepareProcess() { childrenJob(); }

int runProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& stdoutFile) {
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos) {
      printf("ERROR: Argument for %s holds a NUL byte\n", program.c_str());
      return kProcessFailed;
    }
  }

  HandleList owned;
  HANDLE output = nullptr;
  if (!stdoutFile.empty()) {
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    output = CreateFileW(wideFromUtf8(stdoutFile).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
      printf("ERROR: Couldn't create %s: %s\n", stdoutFile.c_str(),
             systemMessage(GetLastError()).c_str());
      return kProcessFailed;
    }
    owned.handles.push_back(output);
  } else {
    output = inheritableCopy(STD_OUTPUT_HANDLE, owned);
  }
  HANDLE input = nullDevice(owned);
  HANDLE error = inheritableCopy(STD_ERROR_HANDLE, owned);

  // Only these handles go to the child: another thread may be creating a
  // file of its own for its child at this very moment.
  std::vector<HANDLE> inherited;
  for (HANDLE handle : {input, output, error}) {
    if (handle != nullptr &&
        std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
      inherited.push_back(handle);
  }

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  std::vector<char> attributeBuffer;
  bool listed = false;
  if (!inherited.empty()) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributeBuffer.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
      printf("ERROR: Couldn't start %s: %s\n", program.c_str(),
             systemMessage(GetLastError()).c_str());
      return kProcessFailed;
    }
    listed = true;
    startup.lpAttributeList = attributes;
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited.data(), inherited.size() * sizeof(HANDLE), nullptr,
                                   nullptr)) {
      DWORD code = GetLastError();
      DeleteProcThreadAttributeList(attributes);
      printf("ERROR: Couldn't start %s: %s\n", program.c_str(), systemMessage(code).c_str());
      return kProcessFailed;
    }
  }

  std::wstring application = wideFromUtf8(program);
  std::wstring commandLine = wideFromUtf8(windowsCommandLine(program, args));
  PROCESS_INFORMATION process = {};
  fflush(stdout);
  // Suspended until it is in the job, so that nothing it starts escapes it.
  BOOL started =
      CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, listed ? TRUE : FALSE,
                     EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                     &startup.StartupInfo, &process);
  DWORD startError = GetLastError();
  if (listed) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!started) {
    printf("ERROR: Couldn't start %s: %s\n", program.c_str(), systemMessage(startError).c_str());
    return kProcessFailed;
  }
  owned.handles.push_back(process.hThread);
  owned.handles.push_back(process.hProcess);
  HANDLE job = childrenJob();
  if (job) AssignProcessToJobObject(job, process.hProcess);
  ResumeThread(process.hThread);

  DWORD exitCode = 0;
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.hProcess, &exitCode))
    return kProcessFailed;
  return static_cast<int>(exitCode);
}

LockResult lockFileForLife(const std::string& path, std::string& reason) {
  // Shared with nobody, and not inheritable: a tool left running must not
  // hold it. The handle stays open until the process ends.
  HANDLE file = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return LockResult::kLocked;
  DWORD code = GetLastError();
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return LockResult::kBusy;
  reason = systemMessage(code);
  return LockResult::kFailed;
}

// Windows has no step that swaps two folders.
bool exchangeEntries(const std::filesystem::path&, const std::filesystem::path&,
                     std::error_code& error) {
  error = std::make_error_code(std::errc::function_not_supported);
  return false;
}

std::string entryIdentity(const std::filesystem::path& path) {
  HANDLE entry = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return "";
  BY_HANDLE_FILE_INFORMATION info;
  BOOL known = GetFileInformationByHandle(entry, &info);
  CloseHandle(entry);
  if (!known) return "";
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
         ":" + std::to_string(info.nFileIndexLow);
}

std::string localToolPath(const std::string& name) { return "bin/windows/" + name + ".exe"; }

// On Windows the tools have fixed places beside the working directory.
std::string findTool(const std::string& name) { return localToolPath(name); }

bool environmentVariable(const char* name, std::string& value) {
  std::wstring wideName = wideFromUtf8(name);
  std::wstring buffer;
  for (;;) {
    DWORD needed = GetEnvironmentVariableW(wideName.c_str(), buffer.empty() ? nullptr : &buffer[0],
                                           static_cast<DWORD>(buffer.size()));
    // Not set, or set to the empty text.
    if (needed == 0) return false;
    // On success the count leaves out the terminating NUL; when the buffer
    // was too small it includes it.
    if (needed < buffer.size()) {
      value = utf8FromWide(buffer.substr(0, needed));
      return true;
    }
    buffer.assign(needed, L'\0');
  }
}

std::string defaultMusicFolder() { return std::string(); }

std::filesystem::path pathFromUtf8(const std::string& text) {
  return std::filesystem::path(wideFromUtf8(text));
}

// With forward slashes, as Windows accepts them too: a path reads the same in
// the program's messages on every system.
std::string utf8FromPath(const std::filesystem::path& path) {
  return utf8FromWide(path.generic_wstring());
}

void prepareConsole() {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(output, &mode)) return;
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}
