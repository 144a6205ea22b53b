// The update steps on a real file system, in a private directory per test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "src/commands/update.hpp"
#include "src/util/os_error.hpp"

namespace fs = std::filesystem;

namespace tovek::app {
namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class UpdateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/update-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    dir = (root / "tovek-update").string();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  std::string begin(std::string_view filename, std::optional<std::uint64_t> total = std::nullopt) {
    auto path = begin_update(slot, filename, total, dir);
    EXPECT_TRUE(path.has_value()) << (path ? "" : path.error());
    return path.value_or("");
  }
  UpdateProgress chunk(std::string_view data) {
    auto progress = append_update_chunk(slot, data);
    EXPECT_TRUE(progress.has_value()) << (progress ? "" : progress.error());
    return progress.value_or(UpdateProgress{});
  }
  std::string chunk_error(std::string_view data) {
    auto progress = append_update_chunk(slot, data);
    EXPECT_FALSE(progress.has_value());
    return progress ? "" : progress.error();
  }
  std::string install_error() {
    auto prepared = prepare_update_install(slot);
    EXPECT_FALSE(prepared.has_value());
    return prepared ? "" : prepared.error();
  }
  // Tests, names and starts the download of `on`.
  std::expected<void, std::string> install(UpdateSlot& on) {
    auto prepared = prepare_update_install(on);
    if (!prepared) return std::unexpected(prepared.error());
    return install_update(on, *prepared);
  }
  // Where the download's bytes are until install.
  std::string own() const { return slot.download ? slot.download->own_path : ""; }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  std::string dir;
  UpdateSlot slot;
};

TEST_F(UpdateFiles, BeginChunksAndInstallPlan) {
  std::string path = begin("C:\\Users\\x\\Setup 2.0.EXE", 11);
  EXPECT_EQ(path, dir + "/Setup2.0.EXE");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_FALSE(fs::exists(path)) << "the installer's name is given only at install";
  ASSERT_TRUE(slot.download);
  EXPECT_EQ(fs::path(own()).parent_path(), fs::path(dir));
  EXPECT_TRUE(fs::path(own()).filename().string().starts_with(".Setup2.0.EXE.")) << own();
  EXPECT_EQ(fs::file_size(own()), 0u);
  EXPECT_EQ(slot.download->total, 11u);
  EXPECT_EQ(slot.download->received, 0u);

  EXPECT_EQ(chunk("SGVsbG8g"), (UpdateProgress{6, 11, 55}));
  EXPECT_EQ(chunk("d29y\nbGQ="), (UpdateProgress{11, 11, 100}));
  EXPECT_EQ(read_file(own()), "Hello world");

  auto prepared = prepare_update_install(slot);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->path, path);
  EXPECT_EQ(prepared->launch, (InstallerLaunch{path, {"/S", "/UPDATE", "/R"}, false}));
  EXPECT_TRUE(slot.download) << "the download stays after an install";
}

TEST_F(UpdateFiles, AppImageBecomesExecutableAndDebGoesToXdgOpen) {
  std::string image = begin("App.AppImage");
  chunk("IyEvYmluL3NoCg==");
  auto prepared = prepare_update_install(slot);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->launch, (InstallerLaunch{image, {}, true}));
  EXPECT_EQ(mode_of(own()), 0755u);

  std::string deb = begin("tovek.deb");
  chunk("ZGVi");
  prepared = prepare_update_install(slot);
  ASSERT_TRUE(prepared.has_value()) << prepared.error();
  EXPECT_EQ(prepared->launch, (InstallerLaunch{"xdg-open", {deb}, false}));
}

TEST_F(UpdateFiles, WithoutTotalThePercentIsUnknownAndSizeIsNotCompared) {
  begin("a.msi");
  EXPECT_EQ(chunk("QUJD"), (UpdateProgress{3, 0, -1}));
  EXPECT_EQ(chunk(""), (UpdateProgress{3, 0, -1}));
  EXPECT_TRUE(prepare_update_install(slot).has_value());
}

TEST_F(UpdateFiles, MoreThanAnnouncedIsASizeMismatch) {
  begin("a.exe", 10);
  EXPECT_EQ(chunk("QUJDREVGR0hJSktM"), (UpdateProgress{12, 10, 100}));
  EXPECT_EQ(install_error(), "size mismatch");
  begin("b.exe", 10);
  chunk("QUJD");
  EXPECT_EQ(install_error(), "size mismatch");
}

TEST_F(UpdateFiles, NothingReceivedIsIncomplete) {
  begin("a.exe");
  EXPECT_EQ(install_error(), "incomplete download");
}

TEST_F(UpdateFiles, NoDownloadInProgress) {
  EXPECT_EQ(chunk_error("QQ=="), "no download in progress");
  EXPECT_EQ(chunk_error("!!"), "bad base64") << "decoding comes first";
  EXPECT_EQ(install_error(), "no download in progress");
}

TEST_F(UpdateFiles, BadChunkChangesNothing) {
  std::string path = begin("a.exe");
  chunk("QUJD");
  EXPECT_EQ(chunk_error("QU*D"), "bad base64");
  EXPECT_EQ(slot.download->received, 3u);
  EXPECT_EQ(read_file(own()), "ABC");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(UpdateFiles, RefusedNamesKeepTheEarlierDownload) {
  std::string path = begin("a.exe", 3);
  for (auto [filename, text] :
       {std::pair{"../../etc/passwd", "unsupported installer kind"},
        std::pair{"..exe", "unsupported installer kind"}, std::pair{"\xD9\x86\xD8\xB5", "bad installer name"}}) {
    auto result = begin_update(slot, filename, 7, dir);
    ASSERT_FALSE(result.has_value()) << filename;
    EXPECT_EQ(result.error(), text);
  }
  EXPECT_EQ(slot.download->path, path);
  EXPECT_EQ(slot.download->total, 3u);
  EXPECT_FALSE(fs::exists(dir + "/passwd"));
}

TEST_F(UpdateFiles, BeginAgainDiscardsTheEarlierDownload) {
  std::string path = begin("a.exe", 100);
  chunk("QUJD");
  std::string earlier = own();
  EXPECT_EQ(begin("x/a.exe"), path);
  EXPECT_NE(own(), earlier);
  EXPECT_FALSE(fs::exists(earlier)) << "what the given-up download wrote goes with it";
  EXPECT_EQ(fs::file_size(own()), 0u);
  EXPECT_EQ(slot.download->received, 0u);
  EXPECT_EQ(slot.download->total, 0u);
  EXPECT_EQ(chunk("QQ"), (UpdateProgress{1, 0, -1}));
  EXPECT_EQ(listing(), std::vector<std::string>{fs::path(own()).filename().string()});
}

// Two instances share the update directory and may download one installer name at once: each
// writes a file of its own, and an install starts exactly the bytes its own download wrote.
TEST_F(UpdateFiles, TwoDownloadsOfOneNameNeverMeet) {
  UpdateSlot other;
  std::string path = begin("Tovek.AppImage", 10);
  chunk("IyEvYmluL3NoCg==");
  auto theirs = begin_update(other, "Tovek.AppImage", 20, dir);
  ASSERT_TRUE(theirs.has_value()) << theirs.error();
  EXPECT_EQ(*theirs, path);
  ASSERT_TRUE(append_update_chunk(other, "IyEvYmluL2ZhbHNlCg==").has_value());
  EXPECT_NE(other.download->own_path, own());
  EXPECT_EQ(read_file(own()), "#!/bin/sh\n") << "the other begin cut nothing";

  auto installed = install(slot);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(read_file(path), "#!/bin/sh\n");
  EXPECT_TRUE(slot.download->installed());
  auto unfinished = install(other);
  ASSERT_FALSE(unfinished.has_value());
  EXPECT_EQ(unfinished.error(), "size mismatch");
  EXPECT_EQ(read_file(path), "#!/bin/sh\n");

  // The other one finishes and installs its own, replacing the older file of that name.
  ASSERT_TRUE(append_update_chunk(other, "ZXhpdCAwCg==").has_value());
  ASSERT_TRUE(install(other).has_value());
  EXPECT_EQ(read_file(path), "#!/bin/false\nexit 0\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"Tovek.AppImage"});
  EXPECT_EQ(install_error(), "incomplete download") << "our file is no longer under the name";
}

// A write that fails (here: past the file size limit, as on a full disk) takes the partial
// installer away with it.
TEST_F(UpdateFiles, FailedWriteRemovesTheDownloadsFile) {
  begin("a.exe");
  chunk("QUJD");
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit small = limit;
  small.rlim_cur = 5;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error = chunk_error("QUJD");
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(error, os_error_text(EFBIG));
  EXPECT_EQ(slot.download->received, 3u);
  EXPECT_EQ(listing(), std::vector<std::string>{});
  EXPECT_EQ(chunk_error("QUJD"), os_error_text(ENOENT));
  EXPECT_EQ(install_error(), "incomplete download");
}

// At exit the process removes its downloads that were never installed; installed files and the
// files of other instances stay.
TEST_F(UpdateFiles, ExitRemovesOnlyOurUnfinishedDownloads) {
  std::string installed_path = begin("done.AppImage");
  chunk("IyEvYmluL3NoCg==");
  ASSERT_TRUE(install(slot).has_value());
  begin("later.exe");
  chunk("QUJD");
  UpdateSlot given_up;
  ASSERT_TRUE(begin_update(given_up, "b.deb", std::nullopt, dir).has_value());
  ASSERT_TRUE(append_update_chunk(given_up, "QUJD").has_value());
  std::string another_instance = dir + "/.b.deb.0123456789abcdef.part";
  write_file(another_instance, "theirs");

  remove_unfinished_downloads();
  EXPECT_EQ(listing(), (std::vector<std::string>{".b.deb.0123456789abcdef.part", "done.AppImage"}));
  EXPECT_EQ(read_file(installed_path), "#!/bin/sh\n");
}

TEST_F(UpdateFiles, MissingParentsAreCreated) {
  dir = (root / "a" / "b" / "tovek-update").string();
  std::string path = begin("a.deb");
  EXPECT_EQ(path, dir + "/a.deb");
  EXPECT_TRUE(fs::is_regular_file(own()));
}

TEST_F(UpdateFiles, EmptyTmpdirMeansTheCurrentDirectory) {
  auto previous = fs::current_path();
  fs::current_path(root);
  dir = update_directory("");
  auto path = begin_update(slot, "a.deb", std::nullopt, dir);
  fs::current_path(previous);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, "tovek-update/a.deb");
  EXPECT_TRUE(fs::is_regular_file(root / own()));
}

TEST_F(UpdateFiles, DeletedFileFailsChunkAndInstall) {
  begin("a.exe");
  chunk("QUJD");
  fs::remove(own());
  EXPECT_EQ(chunk_error("QUJD"), os_error_text(ENOENT));
  EXPECT_EQ(slot.download->received, 3u);
  EXPECT_FALSE(fs::exists(own())) << "a chunk never creates the file";
  EXPECT_EQ(install_error(), "incomplete download");
}

TEST_F(UpdateFiles, FileReplacedUnderTheSamePathIsNeitherAppendedToNorStarted) {
  begin("a.AppImage");
  chunk("QUJD");
  write_file(root / "other", "XYZ");
  fs::rename(root / "other", own());
  EXPECT_EQ(install_error(), "incomplete download") << "same size, but not the file we wrote";
  EXPECT_EQ(chunk_error("QUJD"), os_error_text(ENOENT));
  EXPECT_EQ(read_file(own()), "XYZ");
  EXPECT_NE(mode_of(own()), 0755u);
}

TEST_F(UpdateFiles, LinkInPlaceOfTheFileIsNotFollowed) {
  begin("a.exe");
  chunk("QUJD");
  write_file(root / "victim", "ABC");
  fs::remove(own());
  fs::create_symlink(root / "victim", own());
  EXPECT_EQ(chunk_error("QUJD"), os_error_text(ELOOP));
  EXPECT_EQ(install_error(), "incomplete download");
  EXPECT_EQ(read_file(root / "victim"), "ABC");
}

// Whatever stands under the installer's name is neither opened nor cut by a begin, and install
// replaces the name itself: a link there is not followed, a pipe never blocks.
TEST_F(UpdateFiles, WhatStandsUnderTheInstallerNameIsReplacedNotWrittenThrough) {
  fs::create_directories(dir);
  write_file(root / "victim", "precious");
  std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases = {
      {"link.AppImage", [&](const std::string& at) { fs::create_symlink(root / "victim", at); }},
      {"hard.AppImage", [&](const std::string& at) { fs::create_hard_link(root / "victim", at); }},
      {"pipe.AppImage", [&](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const auto& [name, put] : cases) {
    put(dir + "/" + name);
    std::string path = begin(name);
    chunk("IyEvYmluL3NoCg==");
    auto installed = install(slot);
    ASSERT_TRUE(installed.has_value()) << name << ": " << installed.error();
    EXPECT_EQ(read_file(path), "#!/bin/sh\n") << name;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
    EXPECT_EQ(read_file(root / "victim"), "precious") << name;
  }
  EXPECT_EQ(listing(), (std::vector<std::string>{"hard.AppImage", "link.AppImage", "pipe.AppImage"}));
}

TEST_F(UpdateFiles, DirectoryLinkIsNotFollowed) {
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", dir);
  auto result = begin_update(slot, "a.exe", std::nullopt, dir);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), os_error_text(ENOTDIR)) << "a link is not taken as the directory";
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
}

TEST_F(UpdateFiles, UpdatePathThatIsAFileFails) {
  write_file(dir, "not a directory");
  auto result = begin_update(slot, "a.exe", std::nullopt, dir);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), os_error_text(ENOTDIR));
}

TEST_F(UpdateFiles, OpenDirectoryOfOurOwnIsClosedToOthers) {
  fs::create_directories(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  begin("a.exe");
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(UpdateFiles, DirectoryOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
  fs::create_directories(dir);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  auto result = begin_update(slot, "a.exe", std::nullopt, dir);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), os_error_text(EPERM));
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_EQ(mode_of(dir), 0777u) << "left as it was";
}

TEST_F(UpdateFiles, FileOfAnotherUserIsNotWrittenTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  fs::create_directories(dir);
  write_file(dir + "/a.exe", "theirs");
  ASSERT_EQ(::chown((dir + "/a.exe").c_str(), 65534, 65534), 0);
  begin("a.exe");
  chunk("QUJD");
  EXPECT_EQ(read_file(dir + "/a.exe"), "theirs");
}

TEST_F(UpdateFiles, PoisonedStateIsRefused) {
  begin("a.exe");
  try {
    UpdateSlotLock lock(slot);
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {}
  EXPECT_TRUE(slot.poisoned);
  EXPECT_EQ(chunk_error("QQ"), "state poisoned");
  EXPECT_EQ(chunk_error("?"), "bad base64");
  EXPECT_EQ(install_error(), "state poisoned");
  auto result = begin_update(slot, "b.exe", std::nullopt, dir);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "state poisoned");
}

TEST(StartInstaller, FailureTexts) {
  auto missing = start_installer({"tovek-no-such-program", {"x"}, false});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "Failed to start installer: " + os_error_text(ENOENT));

  // An .exe is started as it is; without execute bits that fails.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/update-test-XXXXXX.exe";
  int fd = ::mkstemps(pattern.data(), 4);
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto refused = start_installer(installer_launch(InstallerKind::Exe, pattern));
  ::unlink(pattern.c_str());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Failed to start installer: " + os_error_text(EACCES));
}

}  // namespace
}  // namespace tovek::app
