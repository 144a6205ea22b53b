// URL patterns: the text before the first line break is compiled as a constructor string, the
// rest is parsed as the URL to test. Neither may fail other than by an error value, and a test
// gives the same answer every time.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "platform/url/url.hpp"
#include "platform/url/url_pattern.hpp"

using namespace tovek;

namespace {

const std::vector<url::Url>& fixed_urls() {
  static const std::vector<url::Url> urls = [] {
    std::vector<url::Url> out;
    for (const char* text : {"https://app.tovek.io/app/automation?x=1#y", "https://a.b.tovek.io:8443/",
                             "http://user:pw@127.0.0.1:80/p", "http://[::1]/", "file:///etc/x",
                             "data:text/plain,hi", "wss://xn--nxasmq6b.example/%7E"}) {
      if (auto u = url::parse(text)) out.push_back(*u);
    }
    return out;
  }();
  return urls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [pattern_text, address] = fuzz::split_at(fuzz::as_text(data, size), '\n');
  auto pattern = url::UrlPattern::compile(pattern_text);
  if (!pattern) return 0;
  fuzz::check(pattern->text() == pattern_text, "a pattern keeps its text");
  for (const auto& u : fixed_urls()) {
    fuzz::check(pattern->test(u) == pattern->test(u), "a test gives one answer", u.href());
  }
  const auto target = url::parse(address);
  if (target) {
    const bool first = pattern->test(*target);
    url::UrlPattern moved = std::move(*pattern);
    fuzz::check(moved.test(*target) == first, "a moved pattern tests the same", target->href());
  }
  return 0;
}
