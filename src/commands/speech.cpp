/*
 * Checks, shortens and speaks a page's text by running `spd-say`, one process per request.
 * tts_speak takes all its arguments before it looks for the program, so a bad argument is reported
 * first. Only tts_available uses the cached answer; tts_speak and tts_stop search again on each
 * call.
 */
#include "src/commands/speech.hpp"

#include <glib.h>

#include <chrono>
#include <climits>
#include <cmath>

#include "platform/text/unicode_text.hpp"
#include "src/commands/command_args.hpp"
#include "src/util/case_mapping.hpp"
#include "src/util/process.hpp"

namespace tovek::app {

namespace {

constexpr std::size_t max_speech_chars = 400;

struct AvailabilityCache {
  bool filled = false;
  bool available = false;
};
AvailabilityCache availability;  // main thread only

// The `which` and cancel runs are waited for on the main thread; a stuck speech daemon must not
// hold the window longer than this. A run that takes longer is ended and counts as failed.
constexpr std::chrono::milliseconds speech_run_limit{2000};

// The result is dropped on purpose: a failed cancel does not keep tts_speak from starting the new
// text.
void cancel_speech() { (void)run_and_wait_within("spd-say", {"-C"}, speech_run_limit); }

}  // namespace

std::optional<std::string> find_speech_backend() {
  auto status =
      run_and_wait_within("which", {"spd-say"}, speech_run_limit, {Stdio::Inherit, Stdio::Null, Stdio::Null});
  if (status && status->exited && status->code == 0) return std::string("spd-say");
  return std::nullopt;
}

// Clamps, then maps 1.0 to 0: 1.5 gives 50, 0.1 gives -90, and 3.0 is cut to 2.0 and gives 100.
// NaN passes both clamps, as its comparisons are false, and is then replaced by 1.0.
int speech_rate_argument(float rate) {
  float r = rate < 0.1f ? 0.1f : rate;
  if (r > 2.0f) r = 2.0f;
  if (std::isnan(r)) r = 1.0f;
  float v = (r - 1.0f);
  v = v * 100.0f;
  float rounded = std::round(v);
  long n = rounded >= static_cast<float>(INT_MAX)   ? INT_MAX
           : rounded <= static_cast<float>(INT_MIN) ? INT_MIN
                                                    : static_cast<long>(rounded);
  if (n < -100) n = -100;
  if (n > 100) n = 100;
  return static_cast<int>(n);
}

// "en-US" gives "en"; without a separator the whole tag stays.
std::string speech_language_argument(const std::string& lang) { return lang.substr(0, lang.find_first_of("-_")); }

std::string cut_speech_text(const std::string& text) {
  // The page's text came through JSON, so it is valid UTF-8.
  const char* p = text.c_str();
  const char* end = p + text.size();
  // Steps by whole characters, so the cut never splits a multi-byte one.
  for (std::size_t n = 0; p < end && n < max_speech_chars; ++n) p = g_utf8_next_char(p);
  return std::string(text.c_str(), p < end ? p : end);
}

std::vector<std::string> speech_arguments(const std::string& cut, std::optional<std::string> lang, float rate) {
  std::vector<std::string> args{"-r", std::to_string(speech_rate_argument(rate))};
  if (lang) {
    args.push_back("-l");
    args.push_back(speech_language_argument(*lang));
  }
  args.push_back("--");  // a text beginning with '-' is spoken, never read as an option
  args.push_back(cut);
  return args;
}

void tts_available(shell::Call& call) {
  if (!availability.filled) {
    availability.available = find_speech_backend().has_value();
    availability.filled = true;
  }
  call.reply.resolve(availability.available);
}

void tts_stop(shell::Call& call) {
  if (find_speech_backend()) cancel_speech();
  call.reply.resolve(nullptr);
}

void tts_speak(shell::Call& call) {
  CommandArgs args{call.json()};
  auto text = take_text(args, call.command, "text");
  if (!text) return call.reply.reject(text.error());
  auto lang = take_optional_text(args, call.command, "lang");
  if (!lang) return call.reply.reject(lang.error());
  auto rate = take_optional_f32(args, call.command, "rate");
  if (!rate) return call.reply.reject(rate.error());

  if (!find_speech_backend()) return call.reply.reject("no tts backend");
  std::string cut = cut_speech_text(*text);
  // Blank text succeeds without speaking, and leaves before the cancel, so speech already running
  // goes on.
  if (text::trim_unicode_white_space(cut).empty()) return call.reply.resolve(nullptr);
  // Must come before the start, or the cancel could silence the new text.
  cancel_speech();
  auto started = start_detached("spd-say", speech_arguments(cut, *lang, rate->value_or(1.0f)),
                                {Stdio::Inherit, Stdio::Null, Stdio::Null});
  if (!started) return call.reply.reject(started.error());
  call.reply.resolve(nullptr);
}

}  // namespace tovek::app
