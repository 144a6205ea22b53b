#include "src/commands/update_rules.hpp"

#include <array>
#include <cmath>
#include <filesystem>

#include "platform/text/ascii.hpp"

namespace tovek::app {

namespace {

constexpr std::size_t max_installer_name = 128;

// What a character means to the chunk decoder: its six bits, or one of these.
constexpr std::uint8_t b64_skip = 0x40, b64_end = 0x41, b64_bad = 0xFF;

constexpr std::array<std::uint8_t, 256> b64_table = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(b64_bad);
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t['+'] = 62;
  t['/'] = 63;
  for (unsigned char c : {'\t', '\n', '\r', ' '}) t[c] = b64_skip;
  t['='] = b64_end;
  return t;
}();

}  // namespace

// A chunk is about a megabyte of text, so whole groups of four alphabet characters are
// decoded at once; anything else (white space, the end, a bad character) goes one by one.
std::expected<std::vector<std::uint8_t>, std::string> decode_update_chunk(std::string_view data) {
  std::vector<std::uint8_t> out(data.size() / 4 * 3 + 3);
  std::uint8_t* to = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  const auto* const last = in + data.size();
  std::uint32_t bits = 0;
  int pending = 0;
  while (in < last) {
    if (pending == 0) {
      while (last - in >= 4) {
        std::uint32_t a = b64_table[in[0]], b = b64_table[in[1]], c = b64_table[in[2]], d = b64_table[in[3]];
        if ((a | b | c | d) & 0xC0) break;
        std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
        to[0] = static_cast<std::uint8_t>(group >> 16);
        to[1] = static_cast<std::uint8_t>(group >> 8);
        to[2] = static_cast<std::uint8_t>(group);
        to += 3;
        in += 4;
      }
      if (in == last) break;
    }
    std::uint8_t value = b64_table[*in++];
    if (value == b64_skip) continue;
    if (value == b64_end) break;
    if (value == b64_bad) return std::unexpected(std::string("bad base64"));
    bits = (bits << 6) | value;
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      *to++ = static_cast<std::uint8_t>(bits >> pending);
    }
    bits &= (1u << pending) - 1;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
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
    if (text::is_ascii_alnum(c) || c == '-' || c == '.' || c == '_') name.push_back(c);
  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) return std::unexpected(std::string("bad installer name"));
  name = name.substr(first, name.find_last_not_of('.') - first + 1);
  if (name.size() > max_installer_name) return std::unexpected(std::string("bad installer name"));
  return name;
}

std::optional<InstallerKind> installer_kind(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = text::ascii_lower(c);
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
    case InstallerKind::Msi: return {path, {"/S", "/UPDATE", "/R"}, false};
    case InstallerKind::AppImage: return {path, {}, true};
    case InstallerKind::Deb: break;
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
    if (lead >= 0xC2 && lead <= 0xDF)
      length = 2;
    else if (lead == 0xE0)
      length = 3, low = 0xA0;
    else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
      length = 3;
    else if (lead == 0xED)
      length = 3, high = 0x9F;
    else if (lead == 0xF0)
      length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3)
      length = 4;
    else if (lead == 0xF4)
      length = 4, high = 0x8F;
    std::size_t good = 1;  // bytes of a well-formed prefix
    if (length > 0 && i + 1 < n && byte(i + 1) >= low && byte(i + 1) <= high) {
      good = 2;
      while (good < length && i + good < n && byte(i + good) >= 0x80 && byte(i + good) <= 0xBF) ++good;
    }
    if (length > 0 && good == length)
      out.append(bytes.substr(i, length));
    else
      out.append(replacement);
    i += good;
  }
  return out;
}

}  // namespace tovek::app
