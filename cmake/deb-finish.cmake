# Run by cpack after it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS)
# to finish each as Debian's own tools would:
# - the ldconfig calls that CPack writes into postinst and postrm for a
#   shared library give way to dpkg's "activate-noawait ldconfig" trigger;
# - the stripped ELF files lose the .comment and .note sections that CPack's
#   plain strip leaves (compiler version strings), as dh_strip does; the
#   md5sums and the Installed-Size follow (CPack counts the files unstripped);
# - the package with the shared library gets a symbols file: each exported
#   call with the version that added it (CPACK_REGEXP_SYMBOL_VERSIONS, the
#   rest CPACK_REGEXP_FIRST_VERSION), so that a program depends on the
#   version that has every call it uses.

function(regexp_write_symbols root)
  file(STRINGS ${root}/DEBIAN/shlibs shlibs)   # "libregexp 1 libregexp1 (>= V)"
  string(REGEX MATCH "^([^ ]+) ([^ ]+) ([^ ]+)" _ "${shlibs}")
  set(soname "${CMAKE_MATCH_1}.so.${CMAKE_MATCH_2}")
  set(package "${CMAKE_MATCH_3}")
  file(GLOB lib ${root}/usr/lib/*/${soname} ${root}/usr/lib/${soname})
  execute_process(COMMAND ${CPACK_REGEXP_NM} -D --defined-only ${lib}
    OUTPUT_VARIABLE table COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[TDBR] [A-Za-z_][A-Za-z0-9_]*" entries "${table}")
  set(symbols "")
  foreach(entry IN LISTS entries)
    string(SUBSTRING "${entry}" 2 -1 name)
    set(since ${CPACK_REGEXP_FIRST_VERSION})
    foreach(pair IN LISTS CPACK_REGEXP_SYMBOL_VERSIONS)
      if(pair MATCHES "^${name}=(.*)$")
        set(since ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(since VERSION_GREATER CPACK_PACKAGE_VERSION)
      message(FATAL_ERROR "${name} is marked as added in ${since}, after this version ${CPACK_PACKAGE_VERSION}")
    endif()
    list(APPEND symbols " ${name}@Base ${since}")
  endforeach()
  list(SORT symbols)
  list(JOIN symbols "\n" symbols)
  file(WRITE ${root}/DEBIAN/symbols
    "${soname} ${package} #MINVER#\n* Build-Depends-Package: ${CPACK_REGEXP_DEV_PACKAGE}\n${symbols}\n")
endfunction()

# Installed-Size as dpkg-gencontrol counts it: KiB per file, rounded up,
# and one for each directory and symbolic link.
function(regexp_write_installed_size root)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/usr/*)
  set(kib 1)   # usr itself
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK ${entry} OR IS_DIRECTORY ${entry})
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE ${entry} size)
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    endif()
  endforeach()
  file(READ ${root}/DEBIAN/control control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE ${root}/DEBIAN/control "${control}")
endfunction()

find_program(_dpkg_deb dpkg-deb REQUIRED)
find_program(_objcopy objcopy REQUIRED)
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  set(_root ${CPACK_TOPLEVEL_DIRECTORY}/deb-finish)
  file(REMOVE_RECURSE ${_root})
  execute_process(COMMAND ${_dpkg_deb} -R ${_deb} ${_root} COMMAND_ERROR_IS_FATAL ANY)

  if(EXISTS ${_root}/DEBIAN/postinst)
    file(REMOVE ${_root}/DEBIAN/postinst ${_root}/DEBIAN/postrm)
    file(WRITE ${_root}/DEBIAN/triggers "activate-noawait ldconfig\n")
  endif()

  file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE ${_root} ${_root}/usr/*)
  list(SORT _files)
  set(_md5sums "")
  foreach(_file IN LISTS _files)
    if(IS_SYMLINK ${_root}/${_file})
      continue()
    endif()
    file(READ ${_root}/${_file} _magic LIMIT 4 HEX)
    if(_magic STREQUAL "7f454c46")
      execute_process(COMMAND ${_objcopy} --remove-section=.comment --remove-section=.note
        ${_root}/${_file} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(MD5 ${_root}/${_file} _sum)
    string(APPEND _md5sums "${_sum}  ${_file}\n")
  endforeach()
  file(WRITE ${_root}/DEBIAN/md5sums "${_md5sums}")
  regexp_write_installed_size(${_root})

  if(EXISTS ${_root}/DEBIAN/shlibs)
    regexp_write_symbols(${_root})
  endif()

  execute_process(COMMAND ${_dpkg_deb} --root-owner-group -Zxz -b ${_root} ${_deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${_root})
endforeach()
