# Resolves REGEXP_BUILD_TESTS to ON or OFF for the rest of the build. With
# AUTO, the default, the tests are built when GoogleTest is there (the
# distribution's libgtest-dev, or its sources with REGEXP_GTEST_FROM_SOURCE);
# without it the library, the tool and the examples still build, configure
# says why the tests are off, and ctest runs one test that fails with that
# message, so that a test run never passes with nothing run.
option(REGEXP_GTEST_FROM_SOURCE "Build GoogleTest from /usr/src/googletest" ${CMAKE_CROSSCOMPILING})

set(_regexp_tests_off_reason "")
if(REGEXP_BUILD_TESTS STREQUAL "AUTO")
  if(REGEXP_GTEST_FROM_SOURCE)
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
      set(_regexp_tests_off_reason "GoogleTest's sources (googletest) not found in /usr/src/googletest")
    endif()
  else()
    find_package(GTest QUIET)
    if(NOT GTest_FOUND)
      set(_regexp_tests_off_reason "GoogleTest (libgtest-dev) not found")
    endif()
  endif()
  if(_regexp_tests_off_reason)
    set(REGEXP_BUILD_TESTS OFF)
  else()
    set(REGEXP_BUILD_TESTS ON)
  endif()
endif()

if(_regexp_tests_off_reason)
  message(STATUS "Tests are off: ${_regexp_tests_off_reason}. "
    "Install it (scripts/install-deps.sh --tests) and configure again, "
    "or configure with -DREGEXP_BUILD_TESTS=OFF to leave the tests out.")
  enable_testing()
  add_test(NAME tests_are_off
    COMMAND ${CMAKE_COMMAND} -E echo "tests are off: ${_regexp_tests_off_reason}; install it (scripts/install-deps.sh --tests) and configure again")
  set_tests_properties(tests_are_off PROPERTIES FAIL_REGULAR_EXPRESSION "tests are off")
endif()
unset(_regexp_tests_off_reason)
