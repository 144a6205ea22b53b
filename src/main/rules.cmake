# Pure rules of the desktop shell: start address, locale, permissions, command arguments,
# error texts, the own-page guard, window labels and sizes, and the installer-update rules. No GTK
# or WebKit here, so they are tested (and fuzzed) without a window.
add_library(tovek_app_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/command_args.cpp
  ${CMAKE_CURRENT_LIST_DIR}/float_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/os_error.cpp
  ${CMAKE_CURRENT_LIST_DIR}/own_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/panel_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/permission_decision.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_address.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unicode_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_rules.cpp
)
target_include_directories(tovek_app_rules PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tovek_app_rules
  PUBLIC tovek_build_settings tovek_text tovek_url nlohmann_json::nlohmann_json
  PRIVATE PkgConfig::ICU)
