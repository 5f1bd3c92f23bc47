# Run by CTest for each program given to tarvik_discover_suites: lists the
# program's test suites (again when the program is newer than its list) and
# adds one test for each. The variables tarvik_suites_* are set by the
# include file that tarvik_discover_suites generates.

if(NOT EXISTS "${tarvik_suites_program}")
    add_test("${tarvik_suites_target}_NOT_BUILT" "${tarvik_suites_target}_NOT_BUILT")
    return()
endif()

if(NOT EXISTS "${tarvik_suites_list}" OR "${tarvik_suites_program}" IS_NEWER_THAN "${tarvik_suites_list}")
    execute_process(
        COMMAND "${tarvik_suites_cmake}" -E env ${tarvik_suites_environment}
                "${tarvik_suites_program}" --gtest_list_tests
        WORKING_DIRECTORY "${tarvik_suites_dir}"
        OUTPUT_VARIABLE listed
        ERROR_VARIABLE listing_errors
        RESULT_VARIABLE listing_result
        TIMEOUT 60)
    if(NOT listing_result EQUAL 0)
        message(FATAL_ERROR
            "Listing the test suites of ${tarvik_suites_program} failed (${listing_result}):\n"
            "${listed}${listing_errors}")
    endif()

    # A suite's line starts in the first column and ends with a dot, perhaps
    # followed by a comment (a typed suite's type); its cases are indented.
    string(REPLACE ";" "\\;" listed "${listed}")
    string(REPLACE "\n" ";" lines "${listed}")
    set(script "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
            set(suite "${CMAKE_MATCH_1}")
            string(APPEND script
                "add_test([==[${suite}.*]==] [==[${tarvik_suites_program}]==] [==[--gtest_filter=${suite}.*]==])\n"
                "set_tests_properties([==[${suite}.*]==] PROPERTIES"
                " TIMEOUT ${tarvik_suites_timeout}"
                " WORKING_DIRECTORY [==[${tarvik_suites_dir}]==]"
                " ENVIRONMENT [==[${tarvik_suites_environment}]==])\n")
        endif()
    endforeach()
    file(WRITE "${tarvik_suites_list}" "${script}")
endif()

include("${tarvik_suites_list}")
