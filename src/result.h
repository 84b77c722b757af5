// What a function below the stages gives when it can fail: its value, or the
// problem that kept it from giving one, as one line in the words the stage
// prints after "ERROR: " ("Couldn't remove tmp/x: Permission denied"). Such a
// function prints nothing; the stages print the problems.
#pragma once

#include <optional>
#include <string>
#include <utility>

// The problem a function returns in place of its value.
struct Problem {
  std::string line;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Problem problem) : problem_(std::move(problem.line)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The value; only when ok().
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  // The value, or `fallback` when there is none.
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }
  // The problem; empty when ok().
  const std::string& problem() const { return problem_; }

 private:
  std::optional<T> value_;
  std::string problem_;
};

// A function that can fail with nothing to give besides.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Problem problem) : problem_(std::move(problem.line)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string problem_;
  bool ok_ = true;
};

using Status = Result<void>;
