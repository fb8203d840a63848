# Registers one ctest test per GoogleTest suite of a test program: each runs the
# program once with --gtest_filter=SUITE.*, so a process start (a sanitizer or
# Wine start) serves a whole suite, and a crash takes down only its own suite
# while ctest still names it. The suites are listed when ctest runs (the
# program may need the emulator), and again only after the program changes, so
# new suites and new test files need no edit here.
#
# The suites named after CLIPBOARD use the system's clipboard, which all
# processes share: ctest runs no two of them at the same time (a parameterised
# suite is named without its instantiation prefix).
#
#   vistrel_add_gtest_suites(TARGET [TIMEOUT seconds] [CLIPBOARD suite...])
function(vistrel_add_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "CLIPBOARD")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(target [==[${target}]==])
set(program [==[$<TARGET_FILE:${target}>]==])
set(list_file [==[${list_file}]==])
set(emulator [==[${emulator}]==])
set(working_directory [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(timeout [==[${arg_TIMEOUT}]==])
set(clipboard_suites [==[${arg_CLIPBOARD}]==])
set(include_file [==[${include_file}]==])
include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GTestSuitesList.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
