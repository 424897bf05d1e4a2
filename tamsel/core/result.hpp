// Failures as values: an Error (a message that may wrap a cause) and Result<T>, which holds
// either a value or an Error. Pure: no I/O beyond the abort of Unwrap on a failure, which no
// caller reaches because callers test first.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tamsel {

// An error message that may wrap the error that caused it, so a caller can add its own
// context and still reach the cause.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  const std::string& Message() const { return message_; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

// "context: <cause's message>", keeping `cause` as the cause.
inline Error Wrap(std::string_view context, Error cause) {
  std::string message;
  message.reserve(context.size() + 2 + cause.Message().size());
  message.append(context).append(": ").append(cause.Message());
  return Error(std::move(message), std::move(cause));
}

// The value of operations that only succeed or fail.
struct Unit {
  friend bool operator==(Unit, Unit) { return true; }
};

template <typename T>
class Result;

template <typename T>
Result<std::decay_t<T>> Ok(T&& value);

// Either a value or an Error. A failure holds the empty value of T. Converting from an Error
// makes a failure, so `return Wrap(...)` fails a function returning Result<T>.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(tamsel::Error error) : value{}, err(std::move(error)), ok(false) {}

  bool IsOk() const { return ok; }
  bool IsErr() const { return !ok; }

  const T& Unwrap() const& {
    if (!ok) Die();
    return value;
  }
  T&& Unwrap() && {
    if (!ok) Die();
    return std::move(value);
  }

  // The stored error; empty on a success.
  const std::optional<tamsel::Error>& Error() const { return err; }

 private:
  template <typename U>
  friend Result<std::decay_t<U>> Ok(U&& value);

  struct OkTag {};
  Result(OkTag, T v) : value(std::move(v)), ok(true) {}

  [[noreturn]] void Die() const {
    std::fprintf(stderr, "fatal: Unwrap of a failed Result: %s\n", err->Message().c_str());
    std::abort();
  }

  T value;
  std::optional<tamsel::Error> err;
  bool ok;
};

template <typename T>
Result<std::decay_t<T>> Ok(T&& value) {
  using R = Result<std::decay_t<T>>;
  return R(typename R::OkTag{}, std::forward<T>(value));
}

inline Result<Unit> Ok() { return Ok(Unit{}); }

// Applies `step` to the value of a success; a failure passes on with the same error.
template <typename T, typename F>
auto Map(const Result<T>& result, F&& step)
    -> Result<std::decay_t<std::invoke_result_t<F&, const T&>>> {
  if (result.IsErr()) return *result.Error();
  return Ok(step(result.Unwrap()));
}

template <typename T, typename F>
auto Map(Result<T>&& result, F&& step) -> Result<std::decay_t<std::invoke_result_t<F&, T&&>>> {
  if (result.IsErr()) return *result.Error();
  return Ok(step(std::move(result).Unwrap()));
}

}  // namespace tamsel
