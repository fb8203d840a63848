# Read by ctest (through vistrel_add_gtest_suites): lists the suites of
# `program` when it is newer than `list_file`, writes one add_test per suite
# there, and includes it.
if(NOT EXISTS "${program}")
  add_test("${target}_NOT_BUILT" "${program}")
  return()
endif()

if("${program}" IS_NEWER_THAN "${list_file}" OR "${include_file}" IS_NEWER_THAN "${list_file}")
  execute_process(COMMAND ${emulator} "${program}" --gtest_list_tests
                  WORKING_DIRECTORY "${working_directory}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors
                  RESULT_VARIABLE listing_result TIMEOUT 120)
  if(NOT listing_result EQUAL 0)
    message(FATAL_ERROR "Cannot list the tests of ${program} (${listing_result}):\n${listing}${listing_errors}")
  endif()
  string(REPLACE "\r" "" listing "${listing}")
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(command "")
  foreach(word IN LISTS emulator ITEMS "${program}")
    string(APPEND command " [==[${word}]==]")
  endforeach()
  set(tests "")
  foreach(line IN LISTS lines)
    # Suite lines start at the margin and end with the dot (typed suites add a
    # comment); the cases below them are indented.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(APPEND tests
        "add_test([==[${suite}]==]${command} [==[--gtest_filter=${suite}.*]==])\n"
        "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${working_directory}]==]")
      if(timeout)
        string(APPEND tests " TIMEOUT ${timeout}")
      endif()
      string(REGEX REPLACE "^.*/" "" suite_name "${suite}")
      list(FIND clipboard_suites "${suite_name}" clipboard_index)
      if(NOT clipboard_index EQUAL -1)
        string(APPEND tests " RESOURCE_LOCK clipboard")
      endif()
      string(APPEND tests ")\n")
    endif()
  endforeach()
  if(tests STREQUAL "")
    message(FATAL_ERROR "No test suites found in ${program}:\n${listing}")
  endif()
  file(WRITE "${list_file}.part" "${tests}")
  file(RENAME "${list_file}.part" "${list_file}")
endif()
include("${list_file}")
