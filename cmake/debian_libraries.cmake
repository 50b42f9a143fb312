# The Win32 build's libraries, compiled as static libraries from Debian's source packages of the
# versions that the POSIX build links. pageout_build_<name>(<package>) makes pageout::<name>.
include(${CMAKE_CURRENT_LIST_DIR}/debian_source.cmake)
