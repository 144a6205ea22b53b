// The update steps on a real file system, in a private directory per test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

  fs::path root;
  std::string dir;
  UpdateSlot slot;
};

TEST_F(UpdateFiles, BeginChunksAndInstallPlan) {
  std::string path = begin("C:\\Users\\x\\Setup 2.0.EXE", 11);
  EXPECT_EQ(path, dir + "/Setup2.0.EXE");
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(fs::file_size(path), 0u);
  ASSERT_TRUE(slot.download);
  EXPECT_EQ(slot.download->total, 11u);
  EXPECT_EQ(slot.download->received, 0u);

  EXPECT_EQ(chunk("SGVsbG8g"), (UpdateProgress{6, 11, 55}));
  EXPECT_EQ(chunk("d29y\nbGQ="), (UpdateProgress{11, 11, 100}));
  EXPECT_EQ(read_file(path), "Hello world");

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
  EXPECT_EQ(mode_of(image), 0755u);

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
  EXPECT_EQ(read_file(path), "ABC");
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

TEST_F(UpdateFiles, BeginAgainCutsTheFileAndReplacesTheDownload) {
  std::string path = begin("a.exe", 100);
  chunk("QUJD");
  EXPECT_EQ(begin("x/a.exe"), path);
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(slot.download->received, 0u);
  EXPECT_EQ(slot.download->total, 0u);
  EXPECT_EQ(chunk("QQ"), (UpdateProgress{1, 0, -1}));
}

TEST_F(UpdateFiles, MissingParentsAreCreated) {
  dir = (root / "a" / "b" / "tovek-update").string();
  std::string path = begin("a.deb");
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST_F(UpdateFiles, EmptyTmpdirMeansTheCurrentDirectory) {
  auto previous = fs::current_path();
  fs::current_path(root);
  dir = update_directory("");
  auto path = begin_update(slot, "a.deb", std::nullopt, dir);
  fs::current_path(previous);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, "tovek-update/a.deb");
  EXPECT_TRUE(fs::is_regular_file(root / "tovek-update" / "a.deb"));
}

TEST_F(UpdateFiles, DeletedFileFailsChunkAndInstall) {
  std::string path = begin("a.exe");
  chunk("QUJD");
  fs::remove(path);
  EXPECT_EQ(chunk_error("QUJD"), os_error_text(ENOENT));
  EXPECT_EQ(slot.download->received, 3u);
  EXPECT_FALSE(fs::exists(path)) << "a chunk never creates the file";
  EXPECT_EQ(install_error(), "incomplete download");
}

TEST_F(UpdateFiles, FileReplacedUnderTheSamePathIsNeitherAppendedToNorStarted) {
  std::string path = begin("a.AppImage");
  chunk("QUJD");
  write_file(root / "other", "XYZ");
  fs::rename(root / "other", path);
  EXPECT_EQ(install_error(), "incomplete download") << "same size, but not the file we wrote";
  EXPECT_EQ(chunk_error("QUJD"), os_error_text(ENOENT));
  EXPECT_EQ(read_file(path), "XYZ");
  EXPECT_NE(mode_of(path), 0755u);
}

TEST_F(UpdateFiles, LinkInPlaceOfTheFileIsNotFollowed) {
  std::string path = begin("a.exe");
  chunk("QUJD");
  write_file(root / "victim", "ABC");
  fs::remove(path);
  fs::create_symlink(root / "victim", path);
  EXPECT_EQ(chunk_error("QUJD"), os_error_text(ELOOP));
  EXPECT_EQ(install_error(), "incomplete download");
  EXPECT_EQ(read_file(root / "victim"), "ABC");

  // Nor when a new download begins under that name.
  auto again = begin_update(slot, "a.exe", std::nullopt, dir);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), os_error_text(ELOOP));
  EXPECT_EQ(read_file(root / "victim"), "ABC");
}

TEST_F(UpdateFiles, HardLinkOrPipeUnderTheNameIsNotCut) {
  fs::create_directories(dir);
  write_file(root / "victim", "precious");
  fs::create_hard_link(root / "victim", dir + "/a.exe");
  auto linked = begin_update(slot, "a.exe", std::nullopt, dir);
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error(), os_error_text(EPERM));
  EXPECT_EQ(read_file(root / "victim"), "precious");

  ASSERT_EQ(::mkfifo((dir + "/b.exe").c_str(), 0600), 0);
  auto piped = begin_update(slot, "b.exe", std::nullopt, dir);  // must not block on the pipe
  ASSERT_FALSE(piped.has_value());
  EXPECT_EQ(piped.error(), os_error_text(ENXIO));
  EXPECT_FALSE(slot.download);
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

TEST_F(UpdateFiles, FileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  fs::create_directories(dir);
  write_file(dir + "/a.exe", "theirs");
  ASSERT_EQ(::chown((dir + "/a.exe").c_str(), 65534, 65534), 0);
  auto result = begin_update(slot, "a.exe", std::nullopt, dir);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), os_error_text(EPERM));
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
