# Turns page_script.js into a C++ source holding its bytes, with the platform domain filled in.
# Run as: cmake -DINPUT=... -DOUTPUT=... -DPLATFORM_DOMAIN=... -P embed_page_script.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT OR NOT DEFINED PLATFORM_DOMAIN)
  message(FATAL_ERROR "embed_page_script.cmake needs INPUT, OUTPUT and PLATFORM_DOMAIN")
endif()
# The domain lands inside a script string literal: allow host-name characters only.
if(NOT PLATFORM_DOMAIN MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "platform domain '${PLATFORM_DOMAIN}' is not a lower-case host name")
endif()

file(READ "${INPUT}" script)
set(placeholder "@TOVEK_PLATFORM_DOMAIN@")
string(FIND "${script}" "${placeholder}" first)
string(FIND "${script}" "${placeholder}" last REVERSE)
if(first EQUAL -1 OR NOT first EQUAL last)
  message(FATAL_ERROR "${INPUT} must name ${placeholder} exactly once")
endif()
string(REPLACE "${placeholder}" "${PLATFORM_DOMAIN}" script "${script}")

string(HEX "${script}" hex)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# Sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")

file(WRITE "${OUTPUT}"
"// Generated from page_script.js at build time; edit that file instead.
#include \"scripts/page_script.hpp\"

namespace tovek {
namespace {
constexpr unsigned char page_script_bytes[${byte_count}] = {
    ${bytes}
};
}  // namespace

std::string_view page_script() {
  return {reinterpret_cast<const char*>(page_script_bytes), sizeof page_script_bytes};
}

}  // namespace tovek
")
