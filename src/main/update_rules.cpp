#include "src/main/update_rules.hpp"

#include <cmath>
#include <filesystem>

namespace tovek::app {

namespace {

constexpr std::size_t max_installer_name = 128;

bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> decode_update_chunk(std::string_view data) {
  std::vector<std::uint8_t> out;
  out.reserve(data.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : data) {
    std::uint32_t value = 0;
    if (c >= 'A' && c <= 'Z') value = static_cast<std::uint32_t>(c - 'A');
    else if (c >= 'a' && c <= 'z') value = static_cast<std::uint32_t>(c - 'a' + 26);
    else if (c >= '0' && c <= '9') value = static_cast<std::uint32_t>(c - '0' + 52);
    else if (c == '+') value = 62;
    else if (c == '/') value = 63;
    else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    else if (c == '=') break;
    else return std::unexpected(std::string("bad base64"));
    bits = (bits << 6) | value;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> pending));
    }
    bits &= (1u << pending) - 1;
  }
  return out;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double percent = std::round(static_cast<double>(received) / static_cast<double>(total) * 100.0);
  return percent > 100.0 ? 100 : static_cast<std::int32_t>(percent);
}

std::string update_progress_json(const UpdateProgress& progress) {
  return "{\"received\":" + std::to_string(progress.received) + ",\"total\":" + std::to_string(progress.total) +
         ",\"percent\":" + std::to_string(progress.percent) + "}";
}

std::expected<std::string, std::string> installer_name(std::string_view filename) {
  auto slash = filename.find_last_of("/\\");
  std::string_view segment = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  std::string name;
  for (char c : segment)
    if (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') name.push_back(c);
  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string("bad installer name"));
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > max_installer_name) return std::unexpected(std::string("bad installer name"));
  return name;
}

std::optional<InstallerKind> installer_kind(std::string_view name) {
  std::string lower = ascii_lower(name);
  if (lower.ends_with(".exe")) return InstallerKind::Exe;
  if (lower.ends_with(".msi")) return InstallerKind::Msi;
  if (lower.ends_with(".appimage")) return InstallerKind::AppImage;
  if (lower.ends_with(".deb")) return InstallerKind::Deb;
  return std::nullopt;
}

std::string update_directory(const char* tmpdir) {
  return (std::filesystem::path(tmpdir ? tmpdir : "/tmp") / "tovek-update").string();
}

InstallerLaunch installer_launch(std::optional<InstallerKind> kind, const std::string& path) {
  switch (kind.value_or(InstallerKind::Deb)) {
    case InstallerKind::Exe:
    case InstallerKind::Msi:
      return {path, {"/S", "/UPDATE", "/R"}, false};
    case InstallerKind::AppImage:
      return {path, {}, true};
    case InstallerKind::Deb:
      break;
  }
  return {"xdg-open", {path}, false};
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    unsigned char lead = byte(i);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    std::size_t good = 1;  // bytes of a well-formed prefix
    if (length > 0 && i + 1 < n && byte(i + 1) >= low && byte(i + 1) <= high) {
      good = 2;
      while (good < length && i + good < n && byte(i + good) >= 0x80 && byte(i + good) <= 0xBF) ++good;
    }
    if (length > 0 && good == length) out.append(bytes.substr(i, length));
    else out.append(replacement);
    i += good;
  }
  return out;
}

}  // namespace tovek::app
