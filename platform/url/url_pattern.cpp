#include "platform/url/url_pattern.hpp"
namespace tovek::url {
struct UrlPattern::Compiled {};
UrlPattern::UrlPattern(std::string text, std::unique_ptr<Compiled> compiled) : text_(std::move(text)), compiled_(std::move(compiled)) {}
UrlPattern::UrlPattern(UrlPattern&&) noexcept = default;
UrlPattern& UrlPattern::operator=(UrlPattern&&) noexcept = default;
UrlPattern::~UrlPattern() = default;
std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view) { return std::unexpected("todo"); }
bool UrlPattern::test(const Url&) const { return false; }
}
