// The installer name made from the page's file name: always 1 to 128 bytes of ASCII letters,
// digits, '-', '.' and '_', no dot at either end, taken in order from the last path segment; the
// kind follows the name's ending whatever its case.
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "src/commands/update_rules.hpp"

using namespace tovek;

namespace {

// Works out from the raw file name when a refusal is allowed and what an accepted name may look
// like, and holds app::installer_name to it. The entry point returns early on a refusal; an
// accepted name goes through the byte, dot and order checks, then its ending decides the expected
// kind. A failed check aborts, and the refusal branch returns, so the later steps can dereference
// the name.
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Whether `part` is `whole` with some bytes left out.
bool is_subsequence(std::string_view part, std::string_view whole) {
  // Counts the bytes of `part` matched so far, each at its earliest place: for "ac" in "abc" it
  // ends at 2 and matches, for "ca" it stops at 1.
  std::size_t at = 0;
  for (const char c : whole)
    if (at < part.size() && part[at] == c) ++at;
  return at == part.size();
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto filename = fuzz::as_text(data, size);
  const auto name = app::installer_name(filename);
  const auto slash = filename.find_last_of("/\\");
  // A file name ending in a slash leaves an empty segment, so nothing is usable and a refusal is
  // required.
  const auto segment = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  bool usable = false;
  std::size_t kept = 0;
  for (const char c : segment) {
    if (!is_name_char(c)) continue;
    ++kept;
    usable = usable || c != '.';
  }
  if (!name) {
    fuzz::check(name.error() == "bad installer name", "a refused name says so");
    // Beyond 128 kept bytes either outcome passes here; a usable segment with 128 or fewer must be
    // accepted. Dots count too, even those at the ends.
    fuzz::check(!usable || kept > 128, "a name is refused only when nothing or too much is left");
    return 0;
  }
  fuzz::check(usable, "a name is made only from a segment with a letter, digit, '-' or '_'");
  fuzz::check(!name->empty() && name->size() <= 128, "a name has 1 to 128 bytes", *name);
  for (const char c : *name) fuzz::check(is_name_char(c), "a name has only the allowed bytes", *name);
  fuzz::check(name->front() != '.' && name->back() != '.', "a name has no dot at either end", *name);
  fuzz::check(is_subsequence(*name, segment), "a name is taken in order from the last segment", *name);

  const auto kind = app::installer_kind(*name);
  const std::string low = lower(*name);
  using Kind = app::InstallerKind;
  const std::optional<Kind> expected = low.ends_with(".exe")        ? std::optional(Kind::Exe)
                                       : low.ends_with(".msi")      ? std::optional(Kind::Msi)
                                       : low.ends_with(".appimage") ? std::optional(Kind::AppImage)
                                       : low.ends_with(".deb")      ? std::optional(Kind::Deb)
                                                                    : std::nullopt;
  fuzz::check(kind == expected, "the kind follows the ending", *name);
  // The kind may be none here, and a program is still required.
  const auto launch = app::installer_launch(kind, "/tmp/tovek-update/" + *name);
  fuzz::check(!launch.program.empty(), "every kind has a program to start");
  return 0;
}
