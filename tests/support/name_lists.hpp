// Comparing two lists of names so that a failure names every difference: gtest prints long
// containers cut short, which hides the one name that differs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace tovek::test {

// The names of `a` that `b` lacks, counting repeats, in byte order.
inline std::vector<std::string> names_missing_from(std::vector<std::string> a, std::vector<std::string> b) {
  std::ranges::sort(a);
  std::ranges::sort(b);
  std::vector<std::string> missing;
  std::ranges::set_difference(a, b, std::back_inserter(missing));
  return missing;
}

// Success when both lists hold the same names, each as often; otherwise a message that lists,
// under each list's label, the names that only it holds.
inline testing::AssertionResult same_names(const std::vector<std::string>& a, std::string_view a_label,
                                           const std::vector<std::string>& b, std::string_view b_label) {
  const auto only_a = names_missing_from(a, b);
  const auto only_b = names_missing_from(b, a);
  if (only_a.empty() && only_b.empty()) return testing::AssertionSuccess();
  auto failure = testing::AssertionFailure();
  for (const auto& [label, names] : {std::pair{a_label, &only_a}, std::pair{b_label, &only_b}}) {
    if (names->empty()) continue;
    failure << "\n  only " << label << ":";
    for (const std::string& name : *names) failure << "\n    " << name;
  }
  return failure;
}

}  // namespace tovek::test
