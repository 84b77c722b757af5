// Starting the tools. process_posix.cpp and process_win.cpp implement it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

// The exit status of a program that could not be started or did not end with
// an exit status of its own (killed by a signal).
constexpr int kProcessFailed = -1;

// What became of one run of a program.
struct ProcessResult {
  int exitStatus = kProcessFailed;
  // Why the program could not be started, as one line ("Couldn't start ...");
  // empty when it was started.
  std::string failure;
  // It was ended for running past its time.
  bool timedOut = false;
};

// Bounds on one run; 0 for none. A run that takes longer than `timeoutMs`,
// or is still going once `*stop` is set, is killed, with everything it
// started. `memoryBytes` caps the address space the program may map (Linux;
// elsewhere it has no effect), so that a run asking for more fails instead of
// taking the machine's memory.
struct ProcessLimits {
  long long timeoutMs = 0;
  unsigned long long memoryBytes = 0;
  const std::atomic<bool>* stop = nullptr;
};

// Starts `program` directly (no shell) with `args`, each exactly one argument
// (none holds a NUL byte: runTool checks that),
// in the working directory, sharing the console for standard error. Its
// standard input is the null device: what the user types is never a tool's.
// When `stdoutFile` is not empty, that file is created (or emptied) first and
// receives the child's standard output, and likewise `stderrFile` its
// standard error; when one cannot be created the program is not started. The
// child, and every process it starts, ends with the program, however the
// program ends (a job object on Windows; elsewhere a process group per tool,
// which a keeper process ends once the program has ended). Waits for the
// child and returns its exit status, or kProcessFailed with the reason when
// the program cannot be started. Prints nothing. Safe to call from several
// threads at once.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdoutFile = "", const ProcessLimits& limits = {},
                         const std::string& stderrFile = "");

// Sets the process up before anything else runs, before any thread: a write
// to a closed standard output fails instead of ending the program, and the
// tools are made to end with it.
void prepareProcess();
