// Semantic versions (SemVer 2.0.0): "MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD]".
#pragma once
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tovek::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // dot-separated identifiers after '-', without the '-'; empty if none
  std::string build;        // dot-separated identifiers after '+', without the '+'; empty if none

  friend bool operator==(const Version&, const Version&) = default;
};

// Parses the whole text as a version. Numbers are decimal without leading zeros and fit in
// 64 bits; pre-release identifiers are non-empty runs of [0-9A-Za-z-] with no leading zero in
// an all-digit one; build identifiers are the same runs, leading zeros allowed. Nothing around
// the version (no "v" prefix, no white space) is accepted. The error text says what is wrong.
std::expected<Version, std::string> parse(std::string_view text);

// The canonical text of a version; parse(to_string(v)) == v.
std::string to_string(const Version& version);

}  // namespace tovek::semver
