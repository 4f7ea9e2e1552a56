# Run after a test program is linked (cmake -P): lists its tests and writes
# one CTest entry per GoogleTest suite, named after the suite, which runs all
# of the suite's cases in one process (and, for display areas, under one X
# server). A process of an instrumented test program costs far more to start
# and end than most tests do: running a suite together keeps every check and
# pays that once. Each entry writes GoogleTest's XML report to
# <XML_DIR>/<suite>.xml, where ./okari counts the cases that passed and failed.
#
# Variables: TEST_EXECUTABLE, TEST_EXECUTOR (the launcher, may be empty),
# WORKING_DIR, LABELS, ENVIRONMENT, XML_DIR, DISCOVERY_TIMEOUT, CTEST_FILE,
# SUITE_SECONDS (the measured seconds per suite), SANITIZER (the tree's) and
# SERIAL (ON: each suite runs with no other test beside it).

execute_process (
    COMMAND ${TEST_EXECUTOR} "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${WORKING_DIR}"
    TIMEOUT ${DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    RESULT_VARIABLE result)
if (NOT result EQUAL 0)
    message (FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${output}")
endif()

# A suite line is unindented and ends with "." (perhaps followed by a
# "# TypeParam = ..." comment); its cases follow indented. "Prefix/Suite" and
# typed "Suite/0" are suites of their own. Suite names carry no brackets or
# semicolons, so the list below is safe.
string (REPLACE "\n" ";" lines "${output}")
set (suite "")
set (suites "")
foreach (line IN LISTS lines)
    if (line MATCHES "^([A-Za-z0-9_/]+)\\.( +#.*)?$")
        set (suite "${CMAKE_MATCH_1}")
    elseif (line MATCHES "^  [A-Za-z0-9_]" AND NOT suite STREQUAL "")
        # Only a suite with a case in it gets an entry.
        if (NOT DEFINED cases_${suite})
            list (APPEND suites "${suite}")
            set (cases_${suite} 0)
        endif()
        math (EXPR cases_${suite} "${cases_${suite}} + 1")
    endif()
endforeach()

# "<sanitizer> <suite> <seconds>" lines; comments start with "#".
file (STRINGS "${SUITE_SECONDS}" measured REGEX "^${SANITIZER} ")
foreach (line IN LISTS measured)
    if (line MATCHES "^[a-z]+ ([A-Za-z0-9_/]+) ([0-9.]+)$")
        set ("seconds_${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
    endif()
endforeach()

set (serial "")
if (SERIAL)
    set (serial " RUN_SERIAL TRUE")
endif()

set (script "")
foreach (suite IN LISTS suites)
    # Without timings from an earlier run, ctest starts the highest COST
    # first: the suites measured longest (a second per case for one not
    # measured yet), so no long one starts last and runs alone.
    if (DEFINED "seconds_${suite}")
        set (cost "${seconds_${suite}}")
    else()
        set (cost "${cases_${suite}}")
    endif()
    # No SKIP_REGULAR_EXPRESSION: one skipped case would mark the whole
    # suite skipped, its failures too. Skipped cases are counted from the XML.
    string (APPEND script
        "add_test ([=[${suite}]=] ${TEST_EXECUTOR} [=[${TEST_EXECUTABLE}]=]"
        " [=[--gtest_filter=${suite}.*]=] [=[--gtest_output=xml:${XML_DIR}/${suite}.xml]=])\n"
        "set_tests_properties ([=[${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${WORKING_DIR}]=]"
        " LABELS [=[${LABELS}]=] ENVIRONMENT [=[${ENVIRONMENT}]=] COST ${cost}${serial})\n")
endforeach()
file (WRITE "${CTEST_FILE}" "${script}")
