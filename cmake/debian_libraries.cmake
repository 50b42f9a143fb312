# The Win32 build's libraries, compiled as static libraries from Debian's source packages of the
# versions that the POSIX build links (cmake/debian_source.cmake), with the flags their own builds
# use. pageout_build_<name>(<package>) makes pageout::<name>; a library that is not listed here is
# for the POSIX build only.
include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)

# pageout_debian_library(<name> <package> <include-dir> <source>...): the static library
# pageout::<name> over sources of Debian's source package; its include folder is a SYSTEM one.
# Their warnings are their makers' business: compiled with none, so that the build log shows ours.
function(pageout_debian_library name package include_dir)
  add_library(pageout_${name} STATIC ${ARGN})
  target_include_directories(pageout_${name} SYSTEM PUBLIC ${include_dir})
  target_compile_options(pageout_${name} PRIVATE -w)
  add_library(pageout::${name} ALIAS pageout_${name})
  pageout_debian_version(source version ${package})
  message(STATUS "pageout::${name}: static, from Debian's source package ${source} ${version}")
endfunction()

# libdeflate has no CMake build: its library is the C files of lib/, the CPU feature probes of the
# architecture folders included (each compiles to nothing on the other architectures).
function(pageout_build_libdeflate package)
  pageout_debian_source(src ${package})
  file(GLOB sources ${src}/lib/*.c ${src}/lib/*/cpu_features.c)
  pageout_debian_library(libdeflate ${package} ${src} ${sources})
  set_target_properties(pageout_libdeflate PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
  target_compile_definitions(pageout_libdeflate PRIVATE _ANSI_SOURCE)
endfunction()

# utf8proc is one C file (its tables included); a static library is declared as such to its header.
function(pageout_build_utf8proc package)
  pageout_debian_source(src ${package})
  pageout_debian_library(utf8proc ${package} ${src} ${src}/utf8proc.c)
  set_target_properties(pageout_utf8proc PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
  target_compile_definitions(pageout_utf8proc PUBLIC UTF8PROC_STATIC)
endfunction()

# HarfBuzz's amalgamated harfbuzz-subset.cc holds the library and its subsetter; the font backends
# of harfbuzz.cc (FreeType, GLib, GDI, Uniscribe, DirectWrite and others) are not needed, as faces
# are read from memory. Flags as its own build sets them: C++11, no exceptions or RTTI, and big
# object files for the one large unit.
function(pageout_build_harfbuzz package)
  pageout_debian_source(src ${package})
  pageout_debian_library(harfbuzz ${package} ${src}/src ${src}/src/harfbuzz-subset.cc)
  set_target_properties(pageout_harfbuzz PROPERTIES CXX_STANDARD 11 CXX_EXTENSIONS OFF)
  # HB_NO_PRAGMA_GCC_DIAGNOSTIC: its sources turn warnings back on with pragmas otherwise.
  target_compile_definitions(pageout_harfbuzz PRIVATE HB_NO_PRAGMA_GCC_DIAGNOSTIC)
  target_compile_options(pageout_harfbuzz PRIVATE
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility-inlines-hidden -Wa,-mbig-obj)
endfunction()
