/*
 * Derives the window title and the page's language code from environment variables read through an
 * EnvLookup; the overloads without a parameter pass process_env. Both walk the same variables in
 * the same order but stop differently: the title settles on the first value that is not blank,
 * while the language code moves on until a value yields two bytes.
 */
#include "src/startup/locale_rules.hpp"

#include "platform/text/ascii.hpp"
#include "platform/text/unicode_text.hpp"
#include "src/util/case_mapping.hpp"

#include <array>
#include <cstdlib>
#include <string>

namespace tovek::app {

namespace {

constexpr std::array<std::string_view, 3> locale_variables = {"LC_ALL", "LC_MESSAGES", "LANG"};

std::optional<std::string> read_text(const EnvLookup& env, std::string_view name) {
  auto value = env(name);
  if (!value || !text::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The first non-empty entry of a colon-separated LANGUAGE list, each entry trimmed.
std::optional<std::string> first_language_entry(std::string_view list) {
  // For " :fa_IR:en" the blank first entry is skipped and "fa_IR" is returned. Without a colon,
  // substr takes the whole rest, so the last entry is examined before the loop gives up.
  list = text::trim_unicode_white_space(list);
  while (true) {
    const auto colon = list.find(':');
    const auto entry = text::trim_unicode_white_space(list.substr(0, colon));
    if (!entry.empty()) return std::string(entry);
    if (colon == std::string_view::npos) return std::nullopt;
    list.remove_prefix(colon + 1);
  }
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string window_title_for_locale(const EnvLookup& env) {
  const auto language = read_text(env, "LANGUAGE");
  std::optional<std::string> locale;
  for (const auto name : locale_variables) {
    if (const auto value = read_text(env, name)) {
      const auto trimmed = text::trim_unicode_white_space(*value);
      if (!trimmed.empty()) {
        locale = std::string(trimmed);
        break;
      }
    }
  }
  // This comes before LANGUAGE is used: with LANG=C and LANGUAGE=fa the title stays the default.
  if (!locale) return std::string(default_title);
  if (*locale == "C" || *locale == "POSIX" || locale->starts_with("C.")) return std::string(default_title);

  // A LANGUAGE entry replaces the locale, so LANG=fa_IR with LANGUAGE=en:fa gives the default
  // title.
  std::string language_text = *locale;
  if (language) {
    if (auto entry = first_language_entry(*language)) language_text = std::move(*entry);
  }
  return std::string(is_persian_locale(language_text) ? persian_title : default_title);
}

std::string window_title_for_locale() { return window_title_for_locale(process_env); }

bool is_persian_locale(std::string_view text) {
  text = text::trim_unicode_white_space(text);
  if (text.empty()) return false;
  std::string code(text.substr(0, text.find_first_of("-.@_")));
  for (char& c : code) c = text::ascii_lower(c);
  return code == "fa" || code == "fas" || code == "per" || code == "pes" || code == "prs";
}

std::string boot_language(const EnvLookup& env) {
  for (const auto name : locale_variables) {
    const auto value = read_text(env, name);
    if (!value) continue;
    const std::string_view kept = std::string_view(*value).substr(0, value->find_first_of("_.-@"));
    auto lowered = to_lower_full(kept);
    // The size is in bytes and the value is not trimmed. With LC_ALL=C and LANG=fa_IR.UTF-8, "c"
    // is too short and the next variables are tried, giving "fa".
    if (lowered.size() == 2) return lowered;
  }
  return {};
}

std::string boot_language() { return boot_language(process_env); }

}  // namespace tovek::app
