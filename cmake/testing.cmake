# Tests, fuzz targets and their replays.
#
# HRL_BUILD_TESTS (default ON): build the test programs. Off where a build is
# only compiled and never run (the i686 deliverables on a machine whose
# kernel cannot run 32-bit programs): everything but the tests is built.
option(HRL_BUILD_TESTS "Build the test programs" ON)
if(HRL_BENCH OR HRL_FUZZ)
  set(HRL_BUILD_TESTS OFF)
endif()

# hrl_fuzz_uncovered(target...)
# In the fuzz build, libraries compiled without coverage feedback (still
# with the sanitizers): the simulated machine beneath the code under test.
function(hrl_fuzz_uncovered)
  if(HRL_FUZZ)
    foreach(t ${ARGN})
      target_compile_options(${t} PRIVATE -fno-sanitize=fuzzer-no-link)
    endforeach()
  endif()
endfunction()

# hrl_fuzz(NAME SOURCES src... LIBS lib...)
# A fuzz target (LLVMFuzzerTestOneInput). In the fuzz build it links
# libFuzzer and scripts/fuzz runs it, bounded. In a native test build it is
# also a test: it links a small main that replays the target's seed corpus,
# the folder corpus/NAME beside the target's first source, under the
# sanitizers of that build.
function(hrl_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  list(GET F_SOURCES 0 first)
  get_filename_component(dir ${first} DIRECTORY)
  get_filename_component(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/corpus/${name} ABSOLUTE)
  if(HRL_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY HRL_FUZZ_TARGETS ${name})
    set_property(GLOBAL APPEND PROPERTY HRL_FUZZ_SEEDS ${corpus})
  elseif(HRL_BUILD_TESTS AND NOT HRL_WIN)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS} hrl_fuzz_replay)
    target_link_options(${name} PRIVATE ${HRL_BINUTILS_LINK_OPTIONS})
    target_compile_options(${name} PRIVATE ${HRL_TEST_CODE_OPTIONS})
    set(inputs)
    if(EXISTS ${corpus})
      set(inputs ${corpus})
    endif()
    hrl_judged(${name} replay)
    add_test(NAME ${name} COMMAND ${name} ${inputs})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${HRL_TEST_TIMEOUT} LABELS fuzz)
  endif()
endfunction()

if(HRL_BUILD_TESTS)
  enable_testing()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/judgedtests.cmake)

# GoogleTest from Debian's source package, built once inside each build tree
# and shared by every test program.
set(HRL_GTEST_SRC /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${HRL_GTEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# Test code is compiled without optimisation: GoogleTest's macros make large
# functions that take about three times longer to compile at -O2, which is
# most of a build's time, while the code under test keeps its build's
# optimisation in its own libraries. (The last -O on the command line wins.)
set(HRL_TEST_CODE_OPTIONS -O0)
foreach(t gtest gtest_main gmock gmock_main)
  target_compile_options(${t} PRIVATE ${HRL_TEST_CODE_OPTIONS} -Wno-error)
endforeach()

# GoogleTest's header, precompiled once and reused by every test program:
# parsing it is most of a small test file's compile time. GoogleMock's is
# left out: it would add a third to the image every test file loads, which
# costs more than the few files that use it save.
add_library(hrl_test_pch STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/pch/test_pch.cpp)
target_link_libraries(hrl_test_pch PRIVATE GTest::gmock GTest::gtest)
target_compile_options(hrl_test_pch PRIVATE ${HRL_TEST_CODE_OPTIONS})
target_precompile_headers(hrl_test_pch PRIVATE <gtest/gtest.h>)

# The Windows test programs' main: GoogleTest's with a watchdog that names a
# test still running after a minute and ends the program (tests/main).
# CTest's time-out stays the backstop for a program that hangs outside
# GoogleTest (loading, exiting).
if(HRL_WIN)
  add_library(hrl_test_main STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/main/watchdog_main.cpp)
  target_link_libraries(hrl_test_main PUBLIC GTest::gtest)
  target_compile_options(hrl_test_main PRIVATE ${HRL_TEST_CODE_OPTIONS})
  target_precompile_headers(hrl_test_main REUSE_FROM hrl_test_pch)
  set(HRL_TEST_MAIN hrl_test_main)
  set(HRL_TEST_TIMEOUT 180)
else()
  set(HRL_TEST_MAIN GTest::gtest_main)
  set(HRL_TEST_TIMEOUT 300)
  if(HRL_EMULATED_TESTS)
    # Under the emulator, beside the Windows tests at the lowest priority:
    # a program may wait long for a processor on a busy machine, and
    # scripts/emulated ends one that spins. This only ends one that waits
    # forever.
    set(HRL_TEST_TIMEOUT 5400)
  endif()
endif()

if(HRL_BUILD_TESTS AND NOT HRL_WIN)
  add_library(hrl_fuzz_replay STATIC ${PROJECT_SOURCE_DIR}/tests/fuzzreplay/replay_main.cpp)
endif()

# hrl_test_objects(NAME src...)
# Test helpers that several test programs share (fixtures, modal-box
# closers), compiled once as test code into an object library; each program
# lists NAME among its LIBS and links the objects as if they were its own
# sources. The library takes no link dependencies of its own, so the
# programs' link lines stay as they list them.
function(hrl_test_objects name)
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${ARGN})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  foreach(g GTest::gmock GTest::gtest)
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:${g},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:${g},INTERFACE_COMPILE_DEFINITIONS>)
    # GoogleTest's own options (GTEST_HAS_PTHREAD), which the precompiled
    # header was made with: without them g++ does not use it.
    target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:${g},INTERFACE_COMPILE_OPTIONS>)
  endforeach()
  target_compile_options(${name} PRIVATE ${HRL_TEST_CODE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM hrl_test_pch)
endfunction()

# hrl_test(NAME SOURCES src... LIBS lib... [LABELS label...] [COST seconds] [BINUTILS_LINK])
# One test program; under the Windows builds CTest runs it through Wine.
# It links with HRL_TEST_LINK_OPTIONS where the toolchain sets them (the
# x86_64 Windows and the native test builds: LLVM's linker), otherwise
# with HRL_BINUTILS_LINK_OPTIONS. BINUTILS_LINK keeps binutils'
# linker for a program whose link line relies on the order in which
# binutils takes archive members (a library linked only in part, without
# the layers some of its members call; a stand-in defining a function that
# a real library beside it defines too): LLVM's linker takes a member from
# any archive already read, also for an inline function that the program
# defines itself, so it would link other members or fail. Every program
# linked by LLVM's linker takes the same archive members as with binutils'
# (scripts/linkcheck compares them).
# COST: the seconds the test takes in the slowest build that runs it, for a
# test that is among the longest there: CTest starts the costliest tests
# first when the build has no times of its own (a fresh build), so that a
# long test does not start last and run alone at the end.
# Label `threaded` marks the tests of code that runs on several threads:
# scripts/tsan runs those under ThreadSanitizer. In a build without tests the
# program is still declared, so that the lines after it that set its
# properties hold, but nothing builds or runs it.
function(hrl_test name)
  cmake_parse_arguments(T "BINUTILS_LINK" "COST" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT HRL_BUILD_TESTS)
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  # Test files keep units of their own: their helpers share names.
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock ${HRL_TEST_MAIN})
  target_compile_options(${name} PRIVATE ${HRL_TEST_CODE_OPTIONS})
  target_precompile_headers(${name} REUSE_FROM hrl_test_pch)
  if(HRL_TEST_LINK_OPTIONS AND NOT T_BINUTILS_LINK)
    target_link_options(${name} PRIVATE ${HRL_TEST_LINK_OPTIONS})
    set_target_properties(${name} PROPERTIES HRL_LLVM_LINK ON)
  else()
    target_link_options(${name} PRIVATE ${HRL_BINUTILS_LINK_OPTIONS})
  endif()
  hrl_judged(${name} gtest)
  add_test(NAME ${name} COMMAND ${name})
  # The judge gives 77 for a program whose every test skipped.
  set_tests_properties(${name} PROPERTIES TIMEOUT ${HRL_TEST_TIMEOUT} SKIP_RETURN_CODE 77)
  if(HRL_WIN)
    # Each Windows test holds one Wine lane while it runs (scripts/test).
    set_tests_properties(${name} PROPERTIES RESOURCE_GROUPS wine:1)
  endif()
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(T_COST)
    set_tests_properties(${name} PROPERTIES COST ${T_COST})
  endif()
endfunction()

# hrl_test_mounts(NAME)
# The native test program NAME mounts small file systems of its own
# (tests/smalldisk.h): CTest runs it through tests/ownmounts.sh, which gives
# it a user namespace where it may when it is not root.
function(hrl_test_mounts name)
  if(NOT HRL_BUILD_TESTS OR HRL_WIN)
    return()
  endif()
  get_target_property(emulator ${name} CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator)
  endif()
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR sh ${PROJECT_SOURCE_DIR}/tests/ownmounts.sh ${emulator})
endfunction()
