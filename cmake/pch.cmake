# Precompiled standard headers for the libraries and programs of the clang
# builds (the native ones and the x86_64 Windows test build; the test
# programs have GoogleTest's image, cmake/testing.cmake). Parsing the
# standard headers is two fifths of a library source's compile time there,
# and clang reads from an image only the declarations a source uses: with
# the image the native builds compile their libraries about 40% faster.
#
# Not in the g++ build (the i686 Windows one): g++ loads the whole image
# into every compile, which on the test machines costs more than the parse
# it saves. That build compiles each source alone with only its own
# includes, which also shows a source that forgets a header the image would
# have given it.
#
# Included at the end of the top CMakeLists.txt, once every target exists.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()

# The image: a library of one empty source that only precompiles, compiled
# with the build's own options and nothing of a target's.
add_library(hrl_pch_std STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_precompile_headers(hrl_pch_std PRIVATE
  <algorithm> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <deque> <filesystem> <functional> <map> <memory> <mutex> <new> <set> <string> <thread>
  <vector>)

# The options every target starts with (add_compile_options): a target that
# adds its own keeps plain compiles.
get_directory_property(_hrl_pch_options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)

# Gives every library and program the image, except targets with a
# precompiled header or options of their own. Sources that are not C++ and
# sources with options of their own keep plain compiles: an image is only
# taken by a compile with the options it was made with.
include(${CMAKE_CURRENT_LIST_DIR}/alltargets.cmake)
hrl_all_targets(_hrl_targets)
foreach(t ${_hrl_targets})
  get_target_property(type ${t} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
     OR t STREQUAL "hrl_pch_std")
    continue()
  endif()
  get_target_property(own ${t} PRECOMPILE_HEADERS)
  get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(options ${t} COMPILE_OPTIONS)
  if(own OR reuse OR NOT "${options}" STREQUAL "${_hrl_pch_options}")
    continue()
  endif()
  get_target_property(sources ${t} SOURCES)
  get_target_property(srcdir ${t} SOURCE_DIR)
  set(cxx OFF)
  foreach(s ${sources})
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
    get_source_file_property(own_options ${abs} TARGET_DIRECTORY ${t} COMPILE_OPTIONS)
    if(abs MATCHES "\\.cpp$" AND NOT own_options)
      set(cxx ON)
    else()
      set_source_files_properties(${abs} TARGET_DIRECTORY ${t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  if(cxx)
    target_precompile_headers(${t} REUSE_FROM hrl_pch_std)
  endif()
endforeach()
