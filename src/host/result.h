#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

// The one shape of an answer that can fail, for the layers that report to tv's user rather than
// end through the fatal stop: a value, or the failure that stood in its way.
namespace tv::host {

// Why something could not be done: what to tell the user, and the host's errno behind it when a
// host call failed (0 when none did, or the message says all there is).
struct Failure {
  std::string message;
  int err = 0;
};

// "subject: the errno's text", with the errno.
Failure failureOf(const std::string& subject, int err);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return held_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only on success (else std::bad_variant_access).
  T& value() & { return std::get<0>(held_); }
  const T& value() const& { return std::get<0>(held_); }
  T&& value() && { return std::get<0>(std::move(held_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only on failure (else std::bad_variant_access).
  const Failure& failure() const { return std::get<1>(held_); }

 private:
  std::variant<T, Failure> held_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only on failure.
  const Failure& failure() const { return failure_.value(); }

 private:
  std::optional<Failure> failure_;
};

// Done, or why not.
using Status = Result<void>;

}  // namespace tv::host
