// The failure of a sign-in job; its text is the outcome word that reaches the page, the log and
// the command line.
#pragma once
#include <string>
#include <string_view>
#include <utility>

namespace tovek::signin {

class SigninError {
 public:
  enum class Kind { Busy, Refused, NoVault, Other };

  static SigninError busy() { return SigninError(Kind::Busy, "busy"); }
  static SigninError refused() { return SigninError(Kind::Refused, "refused"); }
  static SigninError no_vault() { return SigninError(Kind::NoVault, "no-vault"); }
  // "bad-token", "bad-ticket", "unavailable" or "bad-reply".
  static SigninError other(std::string text) { return SigninError(Kind::Other, std::move(text)); }
  // The record is deleted, but the sign-out stamp could not be written, so the other shells are
  // not told; `cause` names the file and the system's error.
  static SigninError no_stamp(std::string cause) {
    SigninError e(Kind::Other, "no-stamp");
    e.cause_ = std::move(cause);
    return e;
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  // What lies under the failure, for a log line; empty for most.
  const std::string& cause() const { return cause_; }

  bool operator==(const SigninError&) const = default;

 private:
  SigninError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::string cause_;
};

}  // namespace tovek::signin
