# Test build of the Windows layer for machines whose kernel cannot run
# 32-bit programs (and so no 32-bit Wine): the same sources with the x86_64
# mingw-w64 compilers, run under 64-bit Wine. The deliverables are the i686 build.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HRL_MINGW x86_64-w64-mingw32)
set(HRL_WINE_ARCH win64)
# <windows.h> without every intrinsics header (see mingw64-include/x86intrin.h).
set(HRL_ARCH_FLAGS "-isystem ${CMAKE_CURRENT_LIST_DIR}/mingw64-include")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
# clang compiles the C++ sources, g++ links (see the wrapper).
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/mingw64-cxx)
# A test build only, never shipped: -O1 and line tables only (-g1: Wine's
# backtraces still name the functions, and addr2line gives file and line)
# compile and link about a quarter faster than the deliverables' -O2 -g,
# and their objects are a fifth of the size, which is most of a static
# test program's link time.
# Set as the cache entry itself: CMake appends its own "-O2 -g" to a
# toolchain's _INIT value, and the last -O and -g win.
set(CMAKE_C_FLAGS_RELWITHDEBINFO   "-O1 -g1 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG" CACHE STRING "")
# The test programs are linked by LLVM's linker, which links one about ten
# times faster than binutils' (a static test program is mostly GoogleTest
# and the C++ library): linking was the largest part of this build's time.
# This compiler names binutils' linker at its configuration and ignores
# -fuse-ld, so the specs file names ld.lld as the program that links, and
# the linker plug-in, whose options only binutils reads, stays off. The
# libraries and programs that ship keep binutils' linker (see hrl_test).
set(HRL_TEST_LINK_OPTIONS -specs=${CMAKE_CURRENT_LIST_DIR}/lld-mingw.specs -fno-use-linker-plugin)
