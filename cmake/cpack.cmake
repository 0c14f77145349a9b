# CPack: Debian packages from a Linux build (cpack -G DEB) and a zip from the
# Windows cross build (cpack -G ZIP). Included from cmake/packaging.cmake.
#
# The install rules name one of these components:
#   runtime   the shared library (libregexp.so.1*, or regexp.dll)
#   dev       the headers, and the link libregexp.so or the import library
#             libregexp.dll.a and regexp.def
#   config    the CMake package and regexp.pc
#   tool      bin/regexp and its man page
#   windows   the zip's README-windows.txt and LICENSE.txt
# The Debian packages are libregexp1 (runtime), libregexp-dev (dev and
# config) and regexp (tool), each with its copyright file and changelog; the
# files that only a package carries are left out of a plain cmake --install.

# Writes OUT, IN compressed by gzip -9n (no name, no time stamp), and sets
# VAR to it; without gzip VAR is IN. Configuring again follows IN's changes.
function(regexp_gzip var in out)
  find_program(REGEXP_GZIP gzip)
  if(NOT REGEXP_GZIP)
    set(${var} ${in} PARENT_SCOPE)
    return()
  endif()
  configure_file(${in} ${out}.in COPYONLY)
  execute_process(COMMAND ${REGEXP_GZIP} -9nc ${out}.in OUTPUT_FILE ${out} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${in} failed")
  endif()
  set(${var} ${out} PARENT_SCOPE)
endfunction()

# Writes OUT, the section of README.md that begins with the line HEADING,
# up to the next section of the same level.
function(regexp_readme_section heading out)
  file(READ ${PROJECT_SOURCE_DIR}/README.md text)
  configure_file(${PROJECT_SOURCE_DIR}/README.md ${CMAKE_BINARY_DIR}/README.md.in COPYONLY)
  string(FIND "${text}" "\n${heading}\n" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "README.md has no section '${heading}'")
  endif()
  math(EXPR begin "${begin} + 1")
  string(SUBSTRING "${text}" ${begin} -1 text)
  string(REGEX MATCH "^#+ " level "${heading}")
  string(LENGTH "${heading}" skip)
  string(SUBSTRING "${text}" ${skip} -1 rest)
  string(FIND "${rest}" "\n${level}" end)
  if(NOT end EQUAL -1)
    math(EXPR end "${end} + ${skip} + 1")
    string(SUBSTRING "${text}" 0 ${end} text)
  endif()
  file(WRITE ${out} "${text}")
endfunction()

set(CPACK_PACKAGE_NAME libregexp)
set(CPACK_PACKAGE_VENDOR "The libregexp developers")
set(CPACK_PACKAGE_CONTACT "The libregexp developers <libregexp@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before each
# package's own synopsis.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

# Each description is a synopsis line, then paragraphs (CPack indents them).
set(_regexp_about
  "libregexp compiles a pattern into a nondeterministic automaton and matches
UTF-16 subjects with prioritised threads that record the span of every
capture group, in time linear in the subject's length. The host supplies
every byte of memory, the trace channel and case folding through one
callback table; the library owns no files, threads or settings.")

if(WIN32)
  # The zip: regexp.dll, libregexp.dll.a, regexp.def, include/regexp/, the
  # README's Windows section and the licence, in one top directory.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "libregexp-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};runtime;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};dev;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};windows;/")
  regexp_readme_section("## Windows" ${CMAKE_BINARY_DIR}/README-windows.txt)
  install(FILES ${CMAKE_BINARY_DIR}/README-windows.txt DESTINATION .
    COMPONENT windows EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt
    COMPONENT windows EXCLUDE_FROM_ALL)
  include(CPack)
  return()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL runtime dev config tool)
set(CPACK_COMPONENT_DEV_GROUP devel)
set(CPACK_COMPONENT_CONFIG_GROUP devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/libregexp")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# System dependencies from dpkg-shlibdeps; it finds libregexp.so.1 for the
# tool in the build tree, and the tool's dependency on it is written below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libregexp1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "regular-expression library for UTF-16 text with a C interface\n${_regexp_about}\n\nThis package holds the shared library.")
# A shlibs file (only a package with a shared library gets one): a program
# linked against this version depends on at least this version.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg's ldconfig trigger, and binaries without compiler notes
# (cmake/deb-finish.cmake, once the packages are built).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-finish.cmake)
# The symbols file that script writes: the calls added after 1.0.0, each
# with the version that added it; every other call is in 1.0.0.
set(CPACK_REGEXP_FIRST_VERSION 1.0.0)
set(CPACK_REGEXP_SYMBOL_VERSIONS
  RE_MatchAt=1.1.0 RE_GetSpan=1.1.0 RE_GetGroupCount=1.1.0 RE_GetErrorOffset=1.1.0
  RE_SetMatchLimit=1.2.0)
set(CPACK_REGEXP_NM ${CMAKE_NM})
set(CPACK_REGEXP_DEV_PACKAGE libregexp-dev)

set(CPACK_DEBIAN_DEVEL_PACKAGE_NAME libregexp-dev)
set(CPACK_DEBIAN_DEVEL_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVEL_PACKAGE_DEPENDS "libregexp1 (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVEL_DESCRIPTION
  "regular-expression library for UTF-16 text (development files)\n${_regexp_about}\n\nThis package holds the C header, the header-only C++17 interface,\nthe CMake package (find_package(regexp)) and the pkg-config file.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME regexp)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libregexp1 (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
  "grep-like search with libregexp patterns\nregexp prints the lines of UTF-8 files that a libregexp pattern matches,\nor a template filled from the match's groups, and can print a pattern's\ncompiled automaton as text or as a Graphviz graph.")

# /usr/share/doc/PACKAGE/: the copyright file (the licence, in Debian's
# machine-readable form) and a changelog, dated SOURCE_DATE_EPOCH when set.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _regexp_licence)
set(_regexp_copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: libregexp\n\nFiles: *\nCopyright: 2026 The libregexp developers\nLicense: Expat\n")
foreach(_line IN LISTS _regexp_licence)
  if(_line STREQUAL "")
    string(APPEND _regexp_copyright " .\n")
  else()
    string(APPEND _regexp_copyright " ${_line}\n")
  endif()
endforeach()
string(TIMESTAMP _regexp_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_regexp_deb_dir ${CMAKE_BINARY_DIR}/debian)
file(WRITE ${_regexp_deb_dir}/copyright "${_regexp_copyright}")
file(WRITE ${_regexp_deb_dir}/changelog
  "libregexp (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n -- ${CPACK_PACKAGE_CONTACT}  ${_regexp_date}\n")
regexp_gzip(_regexp_changelog ${_regexp_deb_dir}/changelog ${_regexp_deb_dir}/changelog.gz)
foreach(_pair IN ITEMS libregexp1:runtime libregexp-dev:dev regexp:tool)
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _pkg)
  list(GET _pair 1 _component)
  install(FILES ${_regexp_deb_dir}/copyright ${_regexp_changelog}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_pkg} COMPONENT ${_component} EXCLUDE_FROM_ALL)
endforeach()

include(CPack)
