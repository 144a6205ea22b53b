// The words of the shell's error pages; apart, so that rules without a window can choose them.
#pragma once
#include <string>

namespace tovek::shell {

// The words of the error pages, in the language the application chose; the application registers
// its own as managed state (`App::manage`) before its first window, else these apply.
struct ErrorPageTexts {
  std::string language = "en";
  bool right_to_left = false;
  std::string unreachable_title = "This page cannot be reached";
  std::string unreachable_text = "Check the network connection. The page is tried again by itself.";
  std::string failed_title = "This page could not be loaded";
  std::string failed_text = "Something went wrong while loading it. Try again in a moment.";
  std::string crashed_title = "This page stopped working";
  std::string crashed_text = "It stopped several times in a row, so it is not loaded again by itself.";
  std::string certificate_title = "The site's certificate could not be verified";
  std::string certificate_text = "The connection is not secure, so the page was not loaded.";
  std::string retry = "Try again";
};

}  // namespace tovek::shell
