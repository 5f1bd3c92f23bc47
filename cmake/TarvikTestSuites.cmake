# CTest runs a GoogleTest program one test suite to a process:
#   tarvik_discover_suites(<target> [TIMEOUT seconds] [ENVIRONMENT var=value ...])
# Each suite becomes the CTest test "<Suite>.*", which runs the program with
# --gtest_filter=<Suite>.* ; `ctest -R` still picks suites by name and the
# program itself runs single cases. The suites are listed when CTest runs,
# from the program as built (a program newer than its list is listed again),
# as gtest_discover_tests does in its PRE_TEST mode.
#
# One process a suite instead of one a case: a process of the window's tests
# under the sanitizers takes about half a second to start and end, which was
# most of the time the test command spent running them.

set(TARVIK_LIST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/TarvikListSuites.cmake)

function(tarvik_discover_suites target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(tarvik_suites_target \"${target}\")
set(tarvik_suites_program \"$<TARGET_FILE:${target}>\")
set(tarvik_suites_list \"${list_file}\")
set(tarvik_suites_timeout \"${ARG_TIMEOUT}\")
set(tarvik_suites_environment \"${ARG_ENVIRONMENT}\")
set(tarvik_suites_cmake \"${CMAKE_COMMAND}\")
set(tarvik_suites_dir \"${CMAKE_CURRENT_BINARY_DIR}\")
include(\"${TARVIK_LIST_SUITES_SCRIPT}\")
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
