/*
 * Reduces a suggested name to one path part that is valid UTF-8 and short enough to take a number,
 * then builds its numbered variants. Both steps find the extension by the same rule, so shortening
 * and numbering split a name alike. Neither looks at the disk; finding a free number is left to
 * the caller.
 */
#include "platform/shell/download_names.hpp"

#include "platform/text/unicode_text.hpp"

namespace tovek::shell {

namespace {

// Room for " (NNNN)" within the usual 255-byte name limit.
constexpr std::size_t max_name_bytes = 240;

std::size_t extension_start(std::string_view name) {
  auto dot = name.rfind('.');
  // A leading dot starts no extension, and only the last dot counts: "a.tar.gz" with n = 1 becomes
  // "a.tar (1).gz".
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Cuts at a character boundary of UTF-8 text.
std::string_view cut_bytes(std::string_view text, std::size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) name += c;
  auto first = name.find_first_not_of(". ");
  name.erase(0, first == std::string::npos ? name.size() : first);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Must come before the cut, since cut_bytes finds character boundaries only in valid UTF-8.
  if (!text::is_valid_utf8(name)) name.clear();
  if (name.size() > max_name_bytes) {
    std::string_view view(name);
    auto ext = view.substr(extension_start(view));
    // An extension over 120 bytes is cut as part of the stem. Otherwise it is kept whole: 300
    // bytes ending in ".pdf" become 236 + 4 = 240.
    if (ext.size() > max_name_bytes / 2) ext = {};
    name = std::string(cut_bytes(view.substr(0, view.size() - ext.size()), max_name_bytes - ext.size())) +
           std::string(ext);
  }
  return name.empty() ? std::string("download") : name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  auto ext = extension_start(name);
  return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" + std::string(name.substr(ext));
}

}  // namespace tovek::shell
