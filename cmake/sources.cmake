# The library's source files: the one list that every build of the library
# compiles, the regexp_core objects (the shared library and the white-box
# tests) and the fuzz targets' instrumented copy (fuzz/CMakeLists.txt).
#
# A new src/*.cpp goes into this list, and nowhere else; headers need no
# entry. Configuring fails when a src/*.cpp is missing here, so a file added
# to src/ cannot be left out of one build and linked into another.
set(REGEXP_LIBRARY_SOURCES
  ${PROJECT_SOURCE_DIR}/src/regexp.cpp
  ${PROJECT_SOURCE_DIR}/src/regcomp.cpp
  ${PROJECT_SOURCE_DIR}/src/regmatch.cpp
  ${PROJECT_SOURCE_DIR}/src/dfa.cpp
  ${PROJECT_SOURCE_DIR}/src/walk.cpp
  ${PROJECT_SOURCE_DIR}/src/straight.cpp
  ${PROJECT_SOURCE_DIR}/src/onepass.cpp
  ${PROJECT_SOURCE_DIR}/src/start_filter.cpp
  ${PROJECT_SOURCE_DIR}/src/multi_literal.cpp
  ${PROJECT_SOURCE_DIR}/src/literal_search.cpp
  ${PROJECT_SOURCE_DIR}/src/fold_once.cpp
  ${PROJECT_SOURCE_DIR}/src/set_table.cpp
  ${PROJECT_SOURCE_DIR}/src/utils.cpp)

file(GLOB _regexp_src_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp)
foreach(_file IN LISTS _regexp_src_files)
  if(NOT _file IN_LIST REGEXP_LIBRARY_SOURCES)
    file(RELATIVE_PATH _name ${PROJECT_SOURCE_DIR} ${_file})
    message(FATAL_ERROR "${_name} is not in REGEXP_LIBRARY_SOURCES: add it to cmake/sources.cmake")
  endif()
endforeach()
unset(_regexp_src_files)
unset(_file)
unset(_name)
