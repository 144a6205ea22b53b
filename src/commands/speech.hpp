// Speech through Speech Dispatcher's `spd-say`, started as a separate process per request.
#pragma once
#include <optional>
#include <string>

#include "platform/shell/call.hpp"

namespace tovek::app {

// "spd-say" when `which` finds it on the search path.
std::optional<std::string> find_speech_backend();

// The `-r` value for a page's rate (0.1 to 2.0 mapped onto -90 to 100).
int speech_rate_argument(float rate);
// The `-l` value: the language tag up to its first '-' or '_'.
std::string speech_language_argument(const std::string& lang);
// Arguments of the speech process for one request.
std::vector<std::string> speech_arguments(const std::string& cut, std::optional<std::string> lang, float rate);
// The first 400 Unicode scalar values of `text`.
std::string cut_speech_text(const std::string& text);

void tts_available(shell::Call& call);
void tts_speak(shell::Call& call);
void tts_stop(shell::Call& call);

}  // namespace tovek::app
