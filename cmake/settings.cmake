# Settings shared by every target of the project; linked only by our own code.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

# Developer and CI builds (every preset) turn warnings into errors; a plain configure, as a
# packager's with a newer compiler, warns but builds.
option(PAGEOUT_DEV_MODE "Developer build: warnings are errors" OFF)

add_library(pageout_settings INTERFACE)
target_compile_options(pageout_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wno-sign-compare
  $<$<BOOL:${PAGEOUT_DEV_MODE}>:-Werror>)
target_include_directories(pageout_settings INTERFACE ${PROJECT_SOURCE_DIR})

option(PAGEOUT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(PAGEOUT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(PAGEOUT_FUZZ)
  add_compile_options(
    -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/tests/fuzz/coverage_ignore.txt)
endif()

# POSIX start-up: loading libstdc++, libgcc_s, libunwind and liblzma took most of a run of pageout
# whose commands do nothing (bench/startup_bench.py). The release programs link the C++ run-time
# statically, and pageout libunwind and liblzma as well (platform/CMakeLists.txt), so pageout loads
# only the C library. The converter's own shared libraries (zlib, and the text and font libraries)
# are C libraries that load no C++ run-time of their own. The sanitizer and fuzz builds keep the
# shared run-time, which their own run-time libraries expect.
if(NOT WIN32 AND NOT PAGEOUT_SANITIZE AND NOT PAGEOUT_FUZZ)
  set(pageout_static_runtime ON)
  add_link_options(-static-libstdc++ -static-libgcc)
else()
  set(pageout_static_runtime OFF)
endif()

if(WIN32)
  target_compile_definitions(pageout_settings INTERFACE
    WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # One self-contained executable: no MinGW run-time DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# Frame pointers everywhere so that a stack walk from a fault finds every caller.
add_compile_options(-fno-omit-frame-pointer)
