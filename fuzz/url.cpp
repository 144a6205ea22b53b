// URL parsing: any bytes give a URL or an error, and a URL's serialisation parses again to the
// same URL (the serialiser and the parser agree).
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "platform/url/url.hpp"

using namespace tovek;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = url::parse(fuzz::as_text(data, size));
  if (!parsed) return 0;
  const std::string href = parsed->href();
  // Every accessor the access check and the commands read.
  const std::string pieces = parsed->origin() + parsed->protocol() + parsed->host_and_port() + parsed->hostname() +
                             parsed->port_text() + parsed->pathname() + parsed->search() + parsed->hash();
  (void)pieces;

  const auto again = url::parse(href);
  fuzz::check(again.has_value(), "a serialised URL parses again", href);
  const std::string href_again = again->href();
  fuzz::check(href_again == href, "serialising a parsed URL is idempotent", href + "\n" + href_again);
  const auto& a = *parsed;
  const auto& b = *again;
  fuzz::check(a.scheme == b.scheme && a.username == b.username && a.password == b.password && a.host == b.host &&
                  a.port == b.port && a.path == b.path && a.opaque_path == b.opaque_path && a.query == b.query &&
                  a.fragment == b.fragment,
              "the re-parsed URL has the same components", href);
  fuzz::check(again->origin() == parsed->origin(), "the re-parsed URL has the same origin", href);
  return 0;
}
