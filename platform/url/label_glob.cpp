#include "platform/url/label_glob.hpp"
namespace tovek::url {
std::expected<LabelGlob, std::string> LabelGlob::compile(std::string_view) { return std::unexpected("todo"); }
bool LabelGlob::matches(std::string_view) const { return false; }
}
