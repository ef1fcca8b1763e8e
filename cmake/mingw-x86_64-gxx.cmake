# The x86_64 Windows build compiled as the deliverables are, by mingw-w64's
# g++ at -O2 (the i686 deliverables' compiler and optimisation), for a
# machine whose kernel cannot run 32-bit programs: scripts/test builds the
# program, its libraries and its end-to-end tests (label `alone`) with it
# and runs those tests under 64-bit Wine as well, so that code that behaves
# otherwise under g++ -O2 than under the clang test build
# (cmake/mingw-x86_64.cmake) shows in a run.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HRL_MINGW x86_64-w64-mingw32)
set(HRL_WINE_ARCH win64)
# <windows.h> without every intrinsics header (see mingw64-include/x86intrin.h).
set(HRL_ARCH_FLAGS "-isystem ${CMAKE_CURRENT_LIST_DIR}/mingw64-include")
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
# The deliverables' -O2, without debug information (as the i686 build that
# is only compiled): the code is the same, and it costs a fifth of the
# compile time. Set as the cache entry itself: CMake appends its own
# "-O2 -g" to a toolchain's _INIT value.
set(CMAKE_C_FLAGS_RELWITHDEBINFO   "-O2 -g0 -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g0 -DNDEBUG" CACHE STRING "")
# The test programs are linked by LLVM's linker, as in the clang build.
set(HRL_TEST_LINK_OPTIONS -specs=${CMAKE_CURRENT_LIST_DIR}/lld-mingw.specs -fno-use-linker-plugin)
