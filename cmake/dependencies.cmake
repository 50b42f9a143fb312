# The libraries of the converter, one target name for each on both platforms:
#   pageout::libdeflate  pageout::utf8proc  pageout::harfbuzz (with hb-subset)
#   pageout::fontconfig (POSIX only: the Win32 build asks the system's font service)
# A folder that links them first calls pageout_libraries(<name>...), which makes the targets it
# names, once for the whole build. So a build needs only the libraries of what it builds: the quick
# start installs fewer Debian packages than the full test run.
# The POSIX build links Debian's shared libraries (found with pkg-config). The Win32 build compiles
# the same libraries, at exactly the versions the POSIX build links, as static libraries from
# Debian's source packages (cmake/debian_source.cmake). zlib is found where it is used, as ZLIB::ZLIB
# (MinGW: Debian's libz-mingw-w64-dev).
# Their headers are SYSTEM include folders and their code is compiled without the project's warning
# settings: pageout_settings is linked only by our own code.

# The Debian package of each library (the POSIX build's -dev package) and its pkg-config modules.
set(pageout_library_names libdeflate utf8proc harfbuzz fontconfig)
set(pageout_debian_package_libdeflate libdeflate-dev)
set(pageout_pkg_modules_libdeflate libdeflate)
set(pageout_debian_package_utf8proc libutf8proc-dev)
set(pageout_pkg_modules_utf8proc libutf8proc)
set(pageout_debian_package_harfbuzz libharfbuzz-dev)
set(pageout_pkg_modules_harfbuzz harfbuzz harfbuzz-subset)
set(pageout_debian_package_fontconfig libfontconfig-dev)
set(pageout_pkg_modules_fontconfig fontconfig)

include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/debian_libraries.cmake)
endif()

function(pageout_libraries)
  foreach(name IN LISTS ARGN)
    if(NOT name IN_LIST pageout_library_names)
      message(FATAL_ERROR "pageout_libraries: no library named ${name}")
    endif()
    if(TARGET pageout::${name})
      continue()
    endif()
    set(package ${pageout_debian_package_${name}})
    if(WIN32)
      if(NOT COMMAND pageout_build_${name})
        message(FATAL_ERROR "pageout::${name} is for the POSIX build only")
      endif()
      cmake_language(CALL pageout_build_${name} ${package})
    else()
      find_package(PkgConfig QUIET)
      if(NOT PKG_CONFIG_FOUND)
        message(FATAL_ERROR "pageout::${name}: pkg-config not found (Debian package pkgconf)")
      endif()
      set(modules ${pageout_pkg_modules_${name}})
      pkg_check_modules(pageout_${name} QUIET IMPORTED_TARGET GLOBAL ${modules})
      if(NOT pageout_${name}_FOUND)
        list(JOIN modules " and " modules)
        message(FATAL_ERROR "pageout::${name}: pkg-config does not find ${modules}; "
          "install the Debian package ${package}")
      endif()
      add_library(pageout::${name} ALIAS PkgConfig::pageout_${name})
      pageout_debian_version(source version ${package} OPTIONAL)
      message(STATUS "pageout::${name}: Debian's ${package} ${version}")
    endif()
  endforeach()
endfunction()
