// What an operation of the platform or of a host came to: done, or why not,
// in a line for people; and a value or that line. The one result type inside
// the platform and the hosts (the module's boundary keeps its result codes).
// A result is never dropped without a look: both types are [[nodiscard]].
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vel {

class [[nodiscard]] Status {
 public:
  enum class Kind {
    Ok,
    BadInput,  // what was asked cannot be done as it stands; nothing changed
    Failed,    // it could not be done
  };

  Status() = default;
  static Status BadInput(std::string iWhy) { return Status(Kind::BadInput, std::move(iWhy)); }
  static Status Failed(std::string iWhy) { return Status(Kind::Failed, std::move(iWhy)); }

  bool IsOk() const { return _kind == Kind::Ok; }
  explicit operator bool() const { return IsOk(); }
  Kind GetKind() const { return _kind; }
  const std::string& Why() const { return _why; }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  Status(Kind iKind, std::string iWhy) : _kind(iKind), _why(std::move(iWhy)) {}

  Kind _kind = Kind::Ok;
  std::string _why;
};

template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T iValue) : _value(std::move(iValue)) {}  // NOLINT: a value converts
  // iFailure is not ok.
  Expected(Status iFailure) : _value(std::move(iFailure)) {  // NOLINT: so does a failure
    assert(!std::get<Status>(_value).IsOk());
  }

  bool IsOk() const { return std::holds_alternative<T>(_value); }
  explicit operator bool() const { return IsOk(); }
  // Ok, or why not.
  Status GetStatus() const { return IsOk() ? Status() : std::get<Status>(_value); }

  // Only when IsOk().
  T& Value() { return std::get<T>(_value); }
  const T& Value() const { return std::get<T>(_value); }
  T& operator*() { return Value(); }
  const T& operator*() const { return Value(); }
  T* operator->() { return &Value(); }
  const T* operator->() const { return &Value(); }

 private:
  std::variant<T, Status> _value;
};

}  // namespace vel
