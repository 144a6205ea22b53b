// Locale-driven choices made at start-up: the window title and the language handed to the page.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovek::app {

inline constexpr std::string_view default_title = "Automation";
inline constexpr std::string_view persian_title = "خودکارساز";

// Looks up an environment variable by name; gives its raw bytes, or none when it is unset.
// A value that is not valid UTF-8 is treated as unset by the rules below.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment as an EnvLookup.
std::optional<std::string> process_env(std::string_view name);

// "Automation", or the Persian title when the locale (LC_ALL, LC_MESSAGES, LANG, in that order)
// is set, is not C or POSIX, and it or the first LANGUAGE entry names Persian.
std::string window_title_for_locale(const EnvLookup& env);
std::string window_title_for_locale();

// Whether a language or locale text (e.g. "fa_IR.UTF-8", "prs") names Persian.
bool is_persian_locale(std::string_view text);

// The two-byte lower-case language code of the first of LC_ALL, LC_MESSAGES, LANG that yields
// one, or the empty text. LANGUAGE is not read.
std::string boot_language(const EnvLookup& env);
std::string boot_language();

}  // namespace tovek::app
