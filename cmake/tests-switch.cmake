# Resolves REGEXP_BUILD_TESTS to ON or OFF for the rest of the build. With
# AUTO, the default, the tests are built when GoogleTest is there (the
# distribution's libgtest-dev, or its sources with REGEXP_GTEST_FROM_SOURCE);
# without it the library, the tool and the examples still build, configure
# says why the tests are off, and ctest runs one test that fails with that
# message, so that a test run never passes with nothing run.
option(REGEXP_GTEST_FROM_SOURCE "Build GoogleTest from /usr/src/googletest" ${CMAKE_CROSSCOMPILING})

# The distribution's GoogleTest is built for the system's own architecture
# only, so a 32-bit build on a 64-bit system cannot use it: its sources are
# used then, when they are there, and configure says so.
set(_regexp_gtest_foreign OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "x86_64|amd64|AMD64")
  set(_regexp_gtest_foreign ON)
endif()
if(_regexp_gtest_foreign AND NOT REGEXP_GTEST_FROM_SOURCE AND NOT REGEXP_BUILD_TESTS STREQUAL "OFF")
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    message(STATUS "A 32-bit build cannot use the system's GoogleTest: building it from "
      "/usr/src/googletest, as -DREGEXP_GTEST_FROM_SOURCE=ON does")
    set(REGEXP_GTEST_FROM_SOURCE ON)
  elseif(REGEXP_BUILD_TESTS STREQUAL "ON")
    message(FATAL_ERROR "A 32-bit build needs GoogleTest's sources: install them (Debian: "
      "googletest) and configure with -DREGEXP_GTEST_FROM_SOURCE=ON")
  endif()
endif()

set(_regexp_tests_off_reason "")
if(REGEXP_BUILD_TESTS STREQUAL "AUTO")
  if(REGEXP_GTEST_FROM_SOURCE)
    if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
      set(_regexp_tests_off_reason "GoogleTest's sources (googletest) not found in /usr/src/googletest")
    endif()
  else()
    find_package(GTest QUIET)
    if(_regexp_gtest_foreign)
      set(_regexp_tests_off_reason "GoogleTest's sources (googletest) not found in /usr/src/googletest; a 32-bit build needs them (-DREGEXP_GTEST_FROM_SOURCE=ON)")
    elseif(NOT GTest_FOUND)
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
unset(_regexp_gtest_foreign)
