// Catches what the code under test writes to standard error (its log lines) for one scope.
#pragma once
#include <string>

namespace tovek::signin::testing {

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written since the capture began.
  std::string text() const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace tovek::signin::testing
