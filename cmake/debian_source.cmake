# Debian's source packages for the Win32 build: a library is compiled from the source package of
# exactly the version that the POSIX build links, so that both builds run the same code.
#
# pageout_debian_version(<source-var> <version-var> <package> [OPTIONAL]): the source package and
#   the version of the installed Debian package <package> (its -dev package), from dpkg-query;
#   configure fails when the package is not installed, or with OPTIONAL gives empty values.
# pageout_debian_source(<dir-var> <package>): the folder of that source package, unpacked with
#   Debian's patches applied. It is fetched once with apt-get source into PAGEOUT_DEBIAN_SOURCES, a
#   cache outside the repository shared by the build folders, and kept there; configure fails with
#   the reason when it cannot be had.

set(PAGEOUT_DEBIAN_SOURCES ${PROJECT_SOURCE_DIR}/build/debian-sources CACHE PATH
  "Where Debian's source packages of the Win32 build's libraries are fetched and unpacked")

function(pageout_debian_version source_var version_var package)
  set(${source_var} "" PARENT_SCOPE)
  set(${version_var} "" PARENT_SCOPE)
  find_program(PAGEOUT_DPKG_QUERY dpkg-query)
  if(NOT PAGEOUT_DPKG_QUERY AND ARGV3 STREQUAL "OPTIONAL")
    return()
  elseif(NOT PAGEOUT_DPKG_QUERY)
    message(FATAL_ERROR "${package}: dpkg-query not found; the build reads the versions of its "
      "libraries from Debian's package database")
  endif()
  execute_process(
    COMMAND ${PAGEOUT_DPKG_QUERY} -W "-f=\${db:Status-Status} \${source:Package} \${source:Version}"
      ${package}
    OUTPUT_VARIABLE out ERROR_QUIET RESULT_VARIABLE rc)
  string(STRIP "${out}" out)
  if((NOT rc EQUAL 0 OR NOT out MATCHES "^installed ([^ ]+) ([^ ]+)$") AND ARGV3 STREQUAL "OPTIONAL")
    return()
  elseif(NOT rc EQUAL 0 OR NOT out MATCHES "^installed ([^ ]+) ([^ ]+)$")
    message(FATAL_ERROR "${package} is not installed: the Win32 build compiles the version of "
      "Debian's source package that this package installs. Install ${package} "
      "(scripts/test-all.sh does).")
  endif()
  set(${source_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  set(${version_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

function(pageout_debian_source dir_var package)
  pageout_debian_version(source version ${package})
  # The folder name keeps the whole version; an epoch's colon becomes an underscore.
  string(REPLACE ":" "_" folder "${source}_${version}")
  set(cache ${PAGEOUT_DEBIAN_SOURCES})
  set(dest ${cache}/${folder})
  file(MAKE_DIRECTORY ${cache})
  # Build folders configured at the same time fetch one after the other.
  file(LOCK ${cache}/${source}.lock GUARD FUNCTION TIMEOUT 1800 RESULT_VARIABLE locked)
  if(NOT locked EQUAL 0)
    message(FATAL_ERROR "${source} ${version}: cannot lock ${cache}/${source}.lock: ${locked}")
  endif()
  if(NOT EXISTS ${dest}/unpacked)
    find_program(PAGEOUT_APT_GET apt-get)
    find_program(PAGEOUT_DPKG_SOURCE dpkg-source)
    if(NOT PAGEOUT_APT_GET OR NOT PAGEOUT_DPKG_SOURCE)
      message(FATAL_ERROR "${source} ${version}: fetching Debian's source package needs apt-get "
        "and dpkg-source (Debian package dpkg-dev)")
    endif()
    message(STATUS "Fetching Debian's source package ${source} ${version} into ${dest}")
    set(partial ${dest}.partial)
    file(REMOVE_RECURSE ${partial})
    file(MAKE_DIRECTORY ${partial})
    execute_process(
      COMMAND ${PAGEOUT_APT_GET} source -q --only-source ${source}=${version}
      WORKING_DIRECTORY ${partial}
      OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    file(GLOB entries LIST_DIRECTORIES true ${partial}/*)
    set(unpacked)
    foreach(entry IN LISTS entries)
      if(IS_DIRECTORY ${entry})
        list(APPEND unpacked ${entry})
      endif()
    endforeach()
    list(LENGTH unpacked count)
    if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
      string(STRIP "${err}" err)
      message(FATAL_ERROR "Cannot fetch Debian's source package ${source} ${version} (the version "
        "of the installed ${package}) with apt-get source:\n${err}\n"
        "apt needs a deb-src entry for the Debian archive, and a current index: "
        "'. scripts/apt.sh && need_deb_src' adds both (scripts/test-all.sh does).")
    endif()
    get_filename_component(name ${unpacked} NAME)
    file(WRITE ${partial}/unpacked ${name})
    file(RENAME ${partial} ${dest})
  endif()
  file(READ ${dest}/unpacked name)
  set(${dir_var} ${dest}/${name} PARENT_SCOPE)
endfunction()
