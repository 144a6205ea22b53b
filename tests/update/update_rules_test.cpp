#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "src/commands/update.hpp"

namespace tovek::app {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(UpdateChunkDecoding, LenientBase64) {
  struct Case {
    std::string data;
    std::string bytes;
  } cases[] = {
      {"QQ==", "A"},
      {"QQ", "A"},
      {"QQ=x", "A"},  // nothing after the first '=' is read
      {"Q", ""},      // six bits make no byte
      {"", ""},
      {"SGVsbG8=", "Hello"},
      {"SGVsbG8", "Hello"},
      {"QUJD", "ABC"},
      {"QUJDRA", "ABCD"},
      {"SGVs\nbG8", "Hello"},
      {" S G V s b G 8 ", "Hello"},
      {"\tSGVs\r\nbG8=\r\n", "Hello"},
      {"SGVsbG8=!!!", "Hello"},
      {"=SGVs", ""},
      {"////", "\xFF\xFF\xFF"},
      {"+++A", "\xFB\xEF\x80"},
      {"AAAA", std::string(3, '\0')},
  };
  for (const auto& c : cases) {
    auto decoded = decode_update_chunk(c.data);
    ASSERT_TRUE(decoded.has_value()) << c.data;
    EXPECT_EQ(text_of(*decoded), c.bytes) << c.data;
  }
}

TEST(UpdateChunkDecoding, CharactersOutsideTheAlphabetFail) {
  for (const std::string& data : std::initializer_list<std::string>{"SGV$", "SGVs-", "SGVs_", "\xC3\xA9QQ", "QQ\v",
                                                                    "QQ\f", std::string("Q\0Q", 3), "Q.Q"}) {
    auto decoded = decode_update_chunk(data);
    ASSERT_FALSE(decoded.has_value()) << data;
    EXPECT_EQ(decoded.error(), "bad base64");
  }
}

std::string base64_of(const std::string& bytes, bool padded, std::size_t line = 0) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
    std::size_t chars = std::min<std::size_t>(4, (bytes.size() - i) * 4 / 3 + 1);
    for (std::size_t k = 0; k < 4; ++k) {
      if (k < chars)
        out.push_back(alphabet[(group >> (18 - 6 * k)) & 63]);
      else if (padded)
        out.push_back('=');
    }
  }
  if (line == 0) return out;
  std::string broken;
  for (std::size_t i = 0; i < out.size(); i += line) broken += out.substr(i, line) + "\r\n";
  return broken;
}

std::string some_bytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 16);
  }
  return out;
}

// Chunks as pages send them: any length, with or without closing '=', whole or in lines.
TEST(UpdateChunkDecoding, GivesBackWhatWasEncoded) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n < 40; ++n) sizes.push_back(n);
  for (std::size_t n : {1000u, 3001u, 65537u, 1048576u}) sizes.push_back(n);
  for (std::size_t size : sizes) {
    std::string bytes = some_bytes(size, static_cast<std::uint32_t>(size));
    for (bool padded : {true, false}) {
      for (std::size_t line : {0u, 76u, 5u}) {
        auto decoded = decode_update_chunk(base64_of(bytes, padded, line));
        ASSERT_TRUE(decoded.has_value()) << size << " " << padded << " " << line;
        ASSERT_EQ(text_of(*decoded), bytes) << size << " " << padded << " " << line;
      }
    }
  }
}

// Whole groups of four are taken at once: a bad character, a skipped one or the end still
// count wherever they stand.
TEST(UpdateChunkDecoding, EveryPositionOfALongChunkIsRead) {
  const std::string bytes = some_bytes(48, 7);
  const std::string text = base64_of(bytes, false);
  for (std::size_t at = 0; at <= text.size(); ++at) {
    auto bad = decode_update_chunk(text.substr(0, at) + "*" + text.substr(at));
    ASSERT_FALSE(bad.has_value()) << at;
    EXPECT_EQ(bad.error(), "bad base64");

    auto spaced = decode_update_chunk(text.substr(0, at) + " \t" + text.substr(at));
    ASSERT_TRUE(spaced.has_value()) << at;
    EXPECT_EQ(text_of(*spaced), bytes) << at;

    auto ended = decode_update_chunk(text.substr(0, at) + "=*" + text.substr(at));
    ASSERT_TRUE(ended.has_value()) << at;
    EXPECT_EQ(text_of(*ended), bytes.substr(0, at * 6 / 8)) << at;
  }
}

TEST(UpdateChunkDecoding, ReservesThreeBytesPerFourCharacters) {
  auto decoded = decode_update_chunk(std::string(4000, 'A'));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->size(), 3000u);
  EXPECT_LE(decoded->capacity(), 3003u);
}

TEST(UpdatePercent, RoundsHalvesAwayFromZeroAndCapsAtHundred) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t received, total;
    std::int32_t percent;
  } cases[] = {{1, 3, 33},    {2, 3, 67},  {1, 200, 1},    {199, 200, 100}, {12, 10, 100}, {0, 10, 0},
               {10, 10, 100}, {1, 400, 0}, {3, 200, 2},    {5, 0, -1},      {0, 0, -1},    {max, max, 100},
               {max, 1, 100}, {1, max, 0}, {101, 200, 51}, {50, 100, 50}};
  for (const auto& c : cases)
    EXPECT_EQ(update_percent(c.received, c.total), c.percent) << c.received << " of " << c.total;
}

TEST(UpdateProgressPayload, CompactWithKeysInOrder) {
  EXPECT_EQ(update_progress_json({1, 3, 33}), R"({"received":1,"total":3,"percent":33})");
  EXPECT_EQ(update_progress_json({4096, 0, -1}), R"({"received":4096,"total":0,"percent":-1})");
  EXPECT_EQ(update_progress_json({18446744073709551615u, 18446744073709551615u, 100}),
            R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

TEST(InstallerName, KeepsOnlySafeCharactersOfTheLastSegment) {
  const std::string persian = "\xD9\x86\xD8\xB5\xD8\xA8";  // three Persian letters
  struct Case {
    std::string filename;
    std::string name;
  } cases[] = {
      {"C:\\Users\\x\\Setup 2.0.EXE", "Setup2.0.EXE"},
      {"../../etc/passwd", "passwd"},
      {"..exe", "exe"},
      {persian + ".deb", "deb"},
      {"App.AppImage", "App.AppImage"},
      {"dir/sub\\App.AppImage", "App.AppImage"},
      {"...a.exe...", "a.exe"},
      {".bashrc.deb", "bashrc.deb"},
      {std::string("a\0b.exe", 7), "ab.exe"},
      {"a..b.exe", "a..b.exe"},
      {"%2e%2e%2fx.exe", "2e2e2fx.exe"},
      {"tovek_update-1.2.3.msi", "tovek_update-1.2.3.msi"},
      {"-rf.deb", "-rf.deb"},
      {"na\xC3\xAFve.deb", "nave.deb"},
      {"x\ty\n.exe", "xy.exe"},
      {std::string(128, 'a'), std::string(128, 'a')},
      {"/abs/" + std::string(128, 'b') + "/" + std::string(120, 'c') + ".exe", std::string(120, 'c') + ".exe"},
      {"." + std::string(128, 'a') + ".", std::string(128, 'a')},
  };
  for (const auto& c : cases) {
    auto name = installer_name(c.filename);
    ASSERT_TRUE(name.has_value()) << c.filename;
    EXPECT_EQ(*name, c.name) << c.filename;
  }
}

TEST(InstallerName, EmptyOrOverlongIsRefused) {
  const std::string persian = "\xD9\x86\xD8\xB5\xD8\xA8";
  for (const std::string& filename :
       {std::string(), std::string("."), std::string(".."), std::string("..."), persian, std::string("a/"),
        std::string("x/../"), std::string("setup.exe\\"), std::string(" \t"), std::string(129, 'a'),
        "x/" + std::string(125, 'a') + ".exe"}) {
    auto name = installer_name(filename);
    ASSERT_FALSE(name.has_value()) << filename;
    EXPECT_EQ(name.error(), "bad installer name");
  }
}

TEST(InstallerName, NeverLeavesTheUpdateDirectory) {
  const std::string hostile[] = {"../x.exe",
                                 "..\\..\\x.exe",
                                 "/etc/x.deb",
                                 "x.exe/..",
                                 ".../.../x.deb",
                                 "..%2F..%2Fx.exe",
                                 std::string("..\0/x.exe", 9),
                                 "\xE2\x80\xA4\xE2\x80\xA4/x.exe",  // one-dot leaders
                                 "x.exe\xEF\xBC\x8F..",             // full-width solidus
                                 ". . .exe"};
  for (const auto& filename : hostile) {
    auto name = installer_name(filename);
    if (!name) continue;
    EXPECT_EQ(name->find_first_of(std::string("/\\\0", 3)), std::string::npos) << filename;
    EXPECT_NE(name->front(), '.') << filename;
    EXPECT_NE(name->back(), '.') << filename;
    for (char c : *name) EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80) << filename;
  }
}

TEST(InstallerKind, ByEndingInAnyCase) {
  struct Case {
    const char* name;
    std::optional<InstallerKind> kind;
  } cases[] = {{"Setup2.0.EXE", InstallerKind::Exe},
               {"a.msi", InstallerKind::Msi},
               {"App.AppImage", InstallerKind::AppImage},
               {"x.APPIMAGE", InstallerKind::AppImage},
               {"x.DeB", InstallerKind::Deb},
               {"a.appimage.deb", InstallerKind::Deb},
               {"passwd", std::nullopt},
               {"exe", std::nullopt},
               {"deb", std::nullopt},
               {"a.exe.txt", std::nullopt},
               {"a.ex", std::nullopt},
               {"a-exe", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(installer_kind(c.name), c.kind) << c.name;
}

TEST(UpdateDirectory, TemporaryDirectoryJoinedWithTheFolderName) {
  EXPECT_EQ(update_directory(nullptr), "/tmp/tovek-update");
  EXPECT_EQ(update_directory("/var/t"), "/var/t/tovek-update");
  EXPECT_EQ(update_directory("/var/t/"), "/var/t/tovek-update");
  EXPECT_EQ(update_directory(""), "tovek-update");
  EXPECT_EQ(update_directory("rel"), "rel/tovek-update");
}

TEST(InstallerLaunch, ByKind) {
  using V = std::vector<std::string>;
  const std::string path = "/tmp/tovek-update/x";
  EXPECT_EQ(installer_launch(InstallerKind::Exe, path), (InstallerLaunch{path, V{"/S", "/UPDATE", "/R"}, false}));
  EXPECT_EQ(installer_launch(InstallerKind::Msi, path), (InstallerLaunch{path, V{"/S", "/UPDATE", "/R"}, false}));
  EXPECT_EQ(installer_launch(InstallerKind::AppImage, path), (InstallerLaunch{path, V{}, true}));
  EXPECT_EQ(installer_launch(InstallerKind::Deb, path), (InstallerLaunch{"xdg-open", V{path}, false}));
  EXPECT_EQ(installer_launch(std::nullopt, path), (InstallerLaunch{"xdg-open", V{path}, false}));
}

TEST(Utf8Lossy, ReplacesEachMaximalIllFormedPart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"/tmp/tovek-update/a.exe", "/tmp/tovek-update/a.exe"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"a\xF0\x9F\x98", "a" + r},
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},  // a surrogate
      {"\xC0\xAF", r + r},          // an overlong form
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\x80\x80", r + r},
      {"/t\xE9mp/x", "/t" + r + "mp/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace tovek::app
