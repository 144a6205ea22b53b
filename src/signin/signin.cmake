# The shell side of the shared sign-in: page commands and their jobs, the start-up sign-in, the
# sign-out watch and the command-line modes.
add_library(tovek_signin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/blocking_job.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cli_modes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forget_everywhere.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outcome_words.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refresh_tokens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signed_out_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_jobs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signin_work.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_signin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_reset.cpp
)
target_include_directories(tovek_signin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tovek_signin
  PUBLIC shared_signin tovek_shell tovek_runtime tovek_app_rules tovek_url tovek_build_settings
         nlohmann_json::nlohmann_json)
