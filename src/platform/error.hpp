#pragma once
// Errors are values: a message and, where one error wraps another, its cause.
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dorvik {

struct Error {
  std::string message;
  std::shared_ptr<const Error> cause;

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, Error wrapped)
      : message(std::move(msg)),
        cause(std::make_shared<const Error>(std::move(wrapped))) {}

  const std::string& text() const { return message; }
};

using MaybeError = std::optional<Error>;

// A value together with an optional error: several operations return a partial value
// beside their error, so the value is always present.
template <class T>
struct Result {
  T value{};
  MaybeError err;

  bool ok() const { return !err.has_value(); }
  // The error's text; empty when there is none. Callers read the error through this and the
  // failure below instead of dereferencing `err` behind ok(), which a checker cannot follow.
  std::string errorText() const { return err ? err->text() : std::string(); }
};

template <class T>
Result<T> success(T v) {
  return Result<T>{std::move(v), std::nullopt};
}

template <class T>
Result<T> failure(Error e, T partial = T{}) {
  return Result<T>{std::move(partial), std::move(e)};
}

// The error of `failed`, a result that is not ok, passed on in a result of another type.
template <class T, class U>
Result<T> failure(const Result<U>& failed, T partial = T{}) {
  return Result<T>{std::move(partial), failed.err ? failed.err : MaybeError(Error("failed without an error"))};
}

}  // namespace dorvik
