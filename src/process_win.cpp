// The Windows side of process.h: every tool in a job object of its own,
// inside one that ends with the program.
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "command_line_win.h"
#include "platform.h"
#include "process.h"
#include "utf16_win.h"

namespace {

// The system's own words for an error code, as UTF-8 on one line.
std::string systemMessage(DWORD code, const std::string& subject = "") {
  return errorText(static_cast<int>(code), subject);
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

// The standard handles of one child, inheritable; the ones opened here
// (and the child's own handles) are closed when it goes out of scope.
struct ChildHandles {
  HandleList owned;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// A file for a child's output, inheritable, created (or emptied); nullptr
// with the reason in `failure` when it cannot be.
HANDLE outputFile(const std::string& file, HandleList& owned, std::string& failure) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE handle =
      CreateFileW(wideFromUtf8(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failure = "Couldn't create " + file + ": " + systemMessage(GetLastError(), file);
    return nullptr;
  }
  owned.handles.push_back(handle);
  return handle;
}

// The null device for standard input, `stdoutFile` or our own standard
// output, `stderrFile` or our own standard error. False with the reason in
// `failure` when a file cannot be created.
bool openChildHandles(const std::string& stdoutFile, const std::string& stderrFile,
                      ChildHandles& handles, std::string& failure) {
  // Our own may be none (no console): the child then has none either.
  handles.output = stdoutFile.empty() ? inheritableCopy(STD_OUTPUT_HANDLE, handles.owned)
                                      : outputFile(stdoutFile, handles.owned, failure);
  if (!failure.empty()) return false;
  handles.error = stderrFile.empty() ? inheritableCopy(STD_ERROR_HANDLE, handles.owned)
                                     : outputFile(stderrFile, handles.owned, failure);
  if (!failure.empty()) return false;
  handles.input = nullDevice(handles.owned);
  return true;
}

// A process attribute list that lets a child inherit only the given handles:
// another thread may be creating a file of its own for its child at this
// very moment. Empty when there are none.
class InheritedHandles {
 public:
  explicit InheritedHandles(const ChildHandles& child) {
    for (HANDLE handle : {child.input, child.output, child.error}) {
      if (handle != nullptr &&
          std::find(handles_.begin(), handles_.end(), handle) == handles_.end())
        handles_.push_back(handle);
    }
  }
  ~InheritedHandles() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool empty() const { return handles_.empty(); }
  // False, with the system's error code in `code`, when the list cannot be made.
  bool make(DWORD& code) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      code = GetLastError();
      return false;
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      code = GetLastError();
      return false;
    }
    return true;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the child with the given standard handles, suspended until it is in
// the jobs, so that nothing it starts escapes them: the program's, and one of
// its own inside it (`job`, nullptr where the system nests no jobs), through
// which the child is ended with everything it started. False with the reason
// in `failure` when it cannot be started.
bool spawnInJob(const std::string& program, const std::vector<std::string>& args,
                ChildHandles& handles, PROCESS_INFORMATION& process, HANDLE& job,
                std::string& failure) {
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  InheritedHandles inherited(handles);
  if (!inherited.empty()) {
    DWORD code = 0;
    if (!inherited.make(code)) {
      failure = "Couldn't start " + program + ": " + systemMessage(code, program);
      return false;
    }
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.output;
    startup.StartupInfo.hStdError = handles.error;
    startup.lpAttributeList = inherited.list();
  }
  std::wstring application = wideFromUtf8(program);
  std::wstring commandLine = wideFromUtf8(windowsCommandLine(program, args));
  fflush(stdout);
  BOOL started = CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr,
                                inherited.empty() ? FALSE : TRUE,
                                EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED, nullptr, nullptr,
                                &startup.StartupInfo, &process);
  if (!started) {
    failure = "Couldn't start " + program + ": " + systemMessage(GetLastError(), program);
    return false;
  }
  handles.owned.handles.push_back(process.hThread);
  handles.owned.handles.push_back(process.hProcess);
  HANDLE programJob = childrenJob();
  if (programJob) AssignProcessToJobObject(programJob, process.hProcess);
  job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    handles.owned.handles.push_back(job);
    if (!AssignProcessToJobObject(job, process.hProcess)) job = nullptr;
  }
  ResumeThread(process.hThread);
  return true;
}

// Waits for the child's end, ending it (through its own job when it has one,
// so that what it started ends too) after `timeoutMs` (0: never) or once
// `*stop` is set: its exit status, or kProcessFailed.
int waitForExit(HANDLE process, HANDLE job, const ProcessLimits& limits, bool& timedOut) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limits.timeoutMs);
  DWORD waited;
  for (;;) {
    DWORD slice = limits.stop ? 20 : INFINITE;
    if (limits.timeoutMs > 0) {
      const ULONGLONG now = GetTickCount64();
      const ULONGLONG left = now >= deadline ? 0 : deadline - now;
      slice = static_cast<DWORD>(std::min<ULONGLONG>(std::min<ULONGLONG>(left, slice), 0x7FFFFFFF));
    }
    waited = WaitForSingleObject(process, slice);
    if (waited != WAIT_TIMEOUT) break;
    const bool late = limits.timeoutMs > 0 && GetTickCount64() >= deadline;
    if (late || (limits.stop && limits.stop->load())) {
      timedOut = late;
      if (!job || !TerminateJobObject(job, 1)) TerminateProcess(process, 1);
      WaitForSingleObject(process, INFINITE);
      return kProcessFailed;
    }
  }
  DWORD exitCode = 0;
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &exitCode)) return kProcessFailed;
  return static_cast<int>(exitCode);
}

}  // namespace

void prepareProcess() { childrenJob(); }

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdoutFile, const ProcessLimits& limits,
                         const std::string& stderrFile) {
  ProcessResult result;
  ChildHandles handles;
  PROCESS_INFORMATION process = {};
  HANDLE job = nullptr;
  if (openChildHandles(stdoutFile, stderrFile, handles, result.failure) &&
      spawnInJob(program, args, handles, process, job, result.failure))
    result.exitStatus = waitForExit(process.hProcess, job, limits, result.timedOut);
  return result;
}
