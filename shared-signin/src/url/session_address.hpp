// The hand-off address that gives the platform's web application a ticket at start-up, and the
// two text operations it is made with.
#pragma once
#include <string>
#include <string_view>

#include "tovek/build_settings.hpp"

namespace tovek::signin {

inline constexpr std::string_view session_path = "/api/sso/session";

// Every byte but A-Z a-z 0-9 - . _ ~ becomes "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

// The path, query and fragment of an address, always beginning with exactly one "/".
std::string same_origin_path(std::string_view address);

// origin + "/api/sso/session?ticket=" + encoded ticket + "&next=" + encoded next.
std::string session_address(std::string_view ticket, std::string_view next,
                            std::string_view origin = build::platform_origin);

}  // namespace tovek::signin
