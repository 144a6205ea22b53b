#include "src/util/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>

namespace tovek::app {
namespace {

TEST(OsError, DescriptionThenNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(ENOEXEC), "Exec format error (os error 8)");
  EXPECT_EQ(os_error_text(99999), "Unknown error 99999 (os error 99999)");
  EXPECT_EQ(os_error_text(-1), "Unknown error -1 (os error -1)");
}

TEST(OsError, NulByteText) { EXPECT_EQ(nul_byte_error, "nul byte found in provided data"); }

}  // namespace
}  // namespace tovek::app
