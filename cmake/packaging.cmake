# Packaging: a CMake package (find_package(regexp) gives regexp::regexp) and
# a pkg-config file, both relocatable, so that `cmake --install --prefix`
# anywhere yields a working tree; then the Debian packages and the Windows
# zip (cmake/cpack.cmake).
include(CMakePackageConfigHelpers)

set(REGEXP_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/regexp)
install(EXPORT regexpTargets
  NAMESPACE regexp::
  FILE regexpTargets.cmake
  DESTINATION ${REGEXP_CMAKE_DIR}
  COMPONENT config)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/regexpConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/regexpConfig.cmake
  INSTALL_DESTINATION ${REGEXP_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/regexpConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/regexpConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/regexpConfigVersion.cmake
  DESTINATION ${REGEXP_CMAKE_DIR}
  COMPONENT config)

# The .pc file finds the prefix from its own directory (${pcfiledir}), but
# under /usr (the Debian packages), which never moves, it names it, so that
# pkg-config leaves out the system's -I and -L.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}"
   OR CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(REGEXP_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(REGEXP_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(REGEXP_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH up "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(REGEXP_PC_PREFIX "\${pcfiledir}/${up}")
  set(REGEXP_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(REGEXP_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/regexp.pc.in ${CMAKE_CURRENT_BINARY_DIR}/regexp.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/regexp.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT config)

include(${CMAKE_CURRENT_LIST_DIR}/cpack.cmake)
