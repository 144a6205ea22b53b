// Runs the web-platform-tests URL parsing cases that need no base URL against our parser.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/url/url.hpp"
#include "tests/url/printable.hpp"

namespace {

using tovek::url::Url;

// Cases where our domain to ASCII (ICU's UTS #46) would answer differently from the data set,
// each with its reason. None now. Keep this list short: a case that starts to pass fails the
// test below until it is taken out.
struct KnownDifference {
  std::string_view input;
  std::string_view reason;
};
constexpr std::array<KnownDifference, 0> kKnownDifferences{};

std::string printable(std::string_view s) { return tovek::url_test::printable(s, false); }

nlohmann::json load_cases() {
  std::ifstream file(TOVEK_URLTESTDATA_PATH);
  if (!file) return nullptr;
  return nlohmann::json::parse(file, nullptr, false);
}

bool takes_part(const nlohmann::json& c) {
  if (!c.is_object() || !c.contains("input")) return false;
  if (!c.contains("base") || c["base"].is_null()) return true;
  return c["base"].is_string() && c["base"].get<std::string>() == "about:blank";
}

bool about_blank_base(const nlohmann::json& c) { return c.contains("base") && c["base"].is_string(); }

// With the base "about:blank", which has an opaque path, only an input that starts with '#'
// is relative to the base (it replaces the fragment); every other input stands alone.
std::expected<Url, tovek::url::ParseError> parse_case(const std::string& input, bool about_blank) {
  auto result = tovek::url::parse(input);
  if (result || !about_blank) return result;
  std::size_t first = 0;
  while (first < input.size() && (static_cast<unsigned char>(input[first]) <= 0x20)) {
    ++first;
  }
  if (first < input.size() && input[first] == '#') return tovek::url::parse("about:blank" + input.substr(first));
  return result;
}

// Empty when the case passes, else a description of every difference.
std::string check_case(const nlohmann::json& c) {
  const std::string input = c["input"].get<std::string>();
  const auto result = parse_case(input, about_blank_base(c));
  const bool expect_failure = c.value("failure", false);
  if (expect_failure) {
    if (result) return "expected failure, got " + result->href();
    return {};
  }
  if (!result) return "unexpected failure: " + result.error().message;
  const Url& url = *result;
  std::ostringstream diff;
  auto compare = [&](const char* key, const std::string& actual) {
    if (!c.contains(key)) return;
    const std::string expected = c[key].get<std::string>();
    if (expected != actual) diff << " " << key << ": expected \"" << expected << "\" got \"" << actual << "\"";
  };
  compare("href", url.href());
  compare("protocol", url.protocol());
  compare("username", url.username);
  compare("password", url.password);
  compare("host", url.host_and_port());
  compare("hostname", url.hostname());
  compare("port", url.port_text());
  compare("pathname", url.pathname());
  compare("search", url.search());
  compare("hash", url.hash());
  compare("origin", url.origin());
  return diff.str();
}

bool is_known_difference(std::string_view input) {
  for (const auto& known : kKnownDifferences) {
    if (known.input == input) return true;
  }
  return false;
}

TEST(WptUrlTest, EveryCaseWithoutBaseMatches) {
  const nlohmann::json cases = load_cases();
  ASSERT_TRUE(cases.is_array()) << "cannot read " << TOVEK_URLTESTDATA_PATH;
  int run = 0;
  for (const auto& c : cases) {
    if (!takes_part(c)) continue;
    ++run;
    const std::string input = c["input"].get<std::string>();
    if (is_known_difference(input)) continue;
    const std::string diff = check_case(c);
    EXPECT_TRUE(diff.empty()) << "input \"" << printable(input) << "\": " << diff;
  }
  // The data set holds over five hundred such cases; far fewer means it was not read right.
  EXPECT_GT(run, 500);
}

TEST(WptUrlTest, KnownDifferencesAreStillDifferent) {
  const nlohmann::json cases = load_cases();
  ASSERT_TRUE(cases.is_array()) << "cannot read " << TOVEK_URLTESTDATA_PATH;
  std::set<std::string> seen;
  for (const auto& c : cases) {
    if (!takes_part(c)) continue;
    const std::string input = c["input"].get<std::string>();
    if (!is_known_difference(input)) continue;
    seen.insert(input);
    EXPECT_FALSE(check_case(c).empty()) << "\"" << printable(input) << "\" passes now; take it off the list";
  }
  for (const auto& known : kKnownDifferences) {
    EXPECT_TRUE(seen.contains(std::string(known.input)))
        << "\"" << known.input << "\" is not a case of the data set";
  }
}

}  // namespace
