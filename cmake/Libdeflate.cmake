# libdeflate (whole-buffer DEFLATE and zlib streams) as libdeflate::libdeflate.
#
# Natively it is Debian's libdeflate-dev. Debian has no MinGW build of it, so
# the Windows build compiles Debian's source package, which
# scripts/install-deps fetches at the version of libdeflate-dev into
# .deps/libdeflate (outside the build trees, so that a new tree does not
# fetch it again).

if(NOT CMAKE_CROSSCOMPILING)
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  find_library(LIBDEFLATE_LIBRARY deflate REQUIRED)
  add_library(libdeflate::libdeflate UNKNOWN IMPORTED)
  set_target_properties(libdeflate::libdeflate PROPERTIES
    IMPORTED_LOCATION ${LIBDEFLATE_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${LIBDEFLATE_INCLUDE_DIR})
  return()
endif()

set(SX_DEPS_DIR ${PROJECT_SOURCE_DIR}/.deps CACHE PATH "Where scripts/install-deps keeps fetched sources")
file(GLOB _tarballs ${SX_DEPS_DIR}/libdeflate/libdeflate_*.orig.tar.gz)
if(NOT _tarballs)
  message(FATAL_ERROR "No libdeflate source in ${SX_DEPS_DIR}/libdeflate: run scripts/install-deps")
endif()
list(SORT _tarballs COMPARE NATURAL)
list(GET _tarballs -1 _tarball)
string(REGEX REPLACE ".*/libdeflate_(.*)\\.orig\\.tar\\.gz$" "\\1" _version ${_tarball})

# Unpacked once per tree and version.
set(_source ${CMAKE_BINARY_DIR}/_deps/libdeflate-${_version})
if(NOT EXISTS ${_source}/libdeflate.h)
  file(ARCHIVE_EXTRACT INPUT ${_tarball} DESTINATION ${CMAKE_BINARY_DIR}/_deps)
  if(NOT EXISTS ${_source}/libdeflate.h)
    message(FATAL_ERROR "${_tarball} does not hold libdeflate-${_version}/libdeflate.h")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tarball})

# The sources and flags of the library's own Makefile (static library, zlib
# and raw DEFLATE; the gzip wrappers are left out). Compiled for speed
# whatever the rest of the tree is compiled for.
add_library(sxdeflate STATIC
  ${_source}/lib/deflate_decompress.c ${_source}/lib/deflate_compress.c
  ${_source}/lib/zlib_decompress.c ${_source}/lib/zlib_compress.c
  ${_source}/lib/adler32.c ${_source}/lib/utils.c ${_source}/lib/x86/cpu_features.c)
target_include_directories(sxdeflate SYSTEM PUBLIC ${_source})
target_compile_options(sxdeflate PRIVATE -O2 -fomit-frame-pointer -w)
target_compile_definitions(sxdeflate PRIVATE _ANSI_SOURCE)
set_target_properties(sxdeflate PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
add_library(libdeflate::libdeflate ALIAS sxdeflate)
message(STATUS "libdeflate ${_version} for Windows from ${_tarball}")
