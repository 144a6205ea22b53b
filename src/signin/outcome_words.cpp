/*
 * Maps failure kinds to outcomes through switches without a default case. The return after each
 * switch answers for a value outside the enumerators, with the word used for an unavailable
 * platform.
 */
#include "src/signin/outcome_words.hpp"

namespace tovek::signin {

SigninError signin_error_for(NetErrorKind kind) {
  switch (kind) {
    case NetErrorKind::Rejected: return SigninError::refused();
    case NetErrorKind::Unavailable: return SigninError::other("unavailable");
    case NetErrorKind::BadReply: return SigninError::other("bad-reply");
  }
  return SigninError::other("unavailable");
}

std::string_view start_failure_word(StartFailure failure) {
  switch (failure) {
    case StartFailure::NoRecord: return "no-record";
    case StartFailure::Refused: return "refused";
    case StartFailure::Offline: return "offline";
    case StartFailure::Busy: return "busy";
    case StartFailure::NoVault: return "no-vault";
  }
  return "offline";
}

StartFailure start_failure_for(NetErrorKind kind) {
  // BadReply joins Unavailable here, so start-up reports "offline" where signin_error_for would
  // give "bad-reply".
  return kind == NetErrorKind::Rejected ? StartFailure::Refused : StartFailure::Offline;
}

}  // namespace tovek::signin
