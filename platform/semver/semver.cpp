/*
 * Reads a semantic version from left to right and writes it back as text. `parse` keeps a view of
 * the unread remainder: three numbers are taken from its front, then an optional pre-release and
 * optional build metadata, and whatever is left is an error. The helpers return only the reason
 * for a failure, and `parse` adds the full input text to it.
 */
#include "platform/semver/semver.hpp"

#include <limits>

namespace tovek::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Reads one version number from the front of `rest`, leaving `rest` after it.
std::expected<std::uint64_t, std::string> take_number(std::string_view& rest, std::string_view what) {
  std::size_t length = 0;
  while (length < rest.size() && is_digit(rest[length])) ++length;
  if (length == 0) return std::unexpected(std::string(what) + " version is not a number");
  // "0" itself passes, while "01" is refused.
  if (length > 1 && rest[0] == '0') return std::unexpected(std::string(what) + " version has a leading zero");
  std::uint64_t value = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (char c : rest.substr(0, length)) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so value cannot wrap. With value 1844674407370955161 a next digit
    // of 5 just reaches the 64-bit maximum, and 6 is refused.
    if (value > (max - digit) / 10) return std::unexpected(std::string(what) + " version is too large");
    value = value * 10 + digit;
  }
  rest.remove_prefix(length);
  return value;
}

// Checks a dot-separated identifier list; all-digit identifiers may not start with '0' when
// `numeric_leading_zero_allowed` is false.
std::expected<void, std::string> check_identifiers(std::string_view list, std::string_view what,
                                                   bool numeric_leading_zero_allowed) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = list.find('.', start);
    const std::string_view id =
        list.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches an empty list, a leading or trailing dot and two dots in a row; after a trailing
    // dot, start equals the list's size, which substr accepts.
    if (id.empty()) return std::unexpected("empty " + std::string(what) + " identifier");
    bool all_digits = true;
    for (char c : id) {
      if (!is_identifier_char(c))
        return std::unexpected("invalid character in " + std::string(what) + " identifier");
      all_digits = all_digits && is_digit(c);
    }
    // With leading zeros disallowed, "01" fails, but "0" and "0a" pass.
    if (all_digits && id.size() > 1 && id[0] == '0' && !numeric_leading_zero_allowed) {
      return std::unexpected("numeric " + std::string(what) + " identifier has a leading zero");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

}  // namespace

std::expected<Version, std::string> parse(std::string_view text) {
  auto fail = [text](const std::string& why) {
    return std::unexpected("invalid semantic version \"" + std::string(text) + "\": " + why);
  };
  Version version;
  std::string_view rest = text;
  const std::string_view names[] = {"major", "minor", "patch"};
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    // "1.2" fails at this step for the patch number, because no text remains.
    if (i > 0) {
      if (rest.empty() || rest[0] != '.')
        return fail("expected '.' before the " + std::string(names[i]) + " version");
      rest.remove_prefix(1);
    }
    auto number = take_number(rest, names[i]);
    if (!number) return fail(number.error());
    *parts[i] = *number;
  }
  if (!rest.empty() && rest[0] == '-') {
    // The pre-release ends at the first '+', so hyphens on either side of it stay ordinary
    // identifier characters. For "-rc.1+7" plus is 5, pre is "rc.1", and "+7" remains for the
    // build step.
    const std::size_t plus = rest.find('+');
    const std::string_view pre =
        rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1);
    if (auto checked = check_identifiers(pre, "pre-release", false); !checked) return fail(checked.error());
    version.pre_release = pre;
    rest.remove_prefix(1 + pre.size());
  }
  if (!rest.empty() && rest[0] == '+') {
    const std::string_view build = rest.substr(1);
    if (auto checked = check_identifiers(build, "build metadata", true); !checked) return fail(checked.error());
    version.build = build;
    rest = {};
  }
  if (!rest.empty()) return fail("unexpected text after the version");
  return version;
}

// An empty field is written without its '-' or '+', since `parse` refuses a bare separator.
std::string to_string(const Version& version) {
  std::string text =
      std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

}  // namespace tovek::semver
