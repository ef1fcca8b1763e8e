# Every test runs through scripts/testjudge.py, which passes it only when
# its output ends with its framework's summary and shows no crash, whatever
# its exit status (under Wine a program that dies of an unhandled exception
# can exit with 0). HRL_JUDGE KIND goes before a test's command; the test
# programs get it as their emulator, before their build's own (hrl_judged).
#
# hrl_add_test(NAME name KIND kind COMMAND command...) adds every test that
# is not a test program of hrl_test or hrl_fuzz: its command runs through
# the judge as KIND, and the judge's skip (77) counts as CTest's skip. A
# plain add_test whose command does not start with the judge, nor names a
# program the judge runs, fails the configure.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(HRL_JUDGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../scripts/testjudge.py)
get_filename_component(HRL_JUDGE_SCRIPT ${HRL_JUDGE_SCRIPT} ABSOLUTE)
set(HRL_JUDGE ${Python3_EXECUTABLE} ${HRL_JUDGE_SCRIPT})

# hrl_judged(TARGET KIND): the test of TARGET runs through the judge.
function(hrl_judged target kind)
  set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${HRL_JUDGE} ${kind} ${emulator})
endfunction()

function(hrl_add_test)
  cmake_parse_arguments(T "" "NAME;KIND" "COMMAND" ${ARGN})
  if(NOT T_NAME OR NOT T_KIND OR NOT T_COMMAND)
    message(FATAL_ERROR "hrl_add_test: NAME, KIND and COMMAND are needed (${ARGN})")
  endif()
  add_test(NAME ${T_NAME} COMMAND ${HRL_JUDGE} ${T_KIND} ${T_COMMAND})
  set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# The check of every test's command, as it is added.
function(add_test)
  cmake_parse_arguments(T "" "NAME" "COMMAND" ${ARGN})
  list(GET T_COMMAND 0 first)
  set(judged FALSE)
  list(LENGTH T_COMMAND n)
  if(n GREATER 1)
    list(GET T_COMMAND 1 second)
    if(first STREQUAL Python3_EXECUTABLE AND second STREQUAL HRL_JUDGE_SCRIPT)
      set(judged TRUE)
    endif()
  endif()
  if(NOT judged AND TARGET ${first})
    get_target_property(emulator ${first} CROSSCOMPILING_EMULATOR)
    if(emulator)
      list(LENGTH emulator m)
      if(m GREATER 1)
        list(GET emulator 0 e0)
        list(GET emulator 1 e1)
        if(e0 STREQUAL Python3_EXECUTABLE AND e1 STREQUAL HRL_JUDGE_SCRIPT)
          set(judged TRUE)
        endif()
      endif()
    endif()
  endif()
  if(NOT judged)
    message(FATAL_ERROR "test ${T_NAME}: its command does not run through scripts/testjudge.py "
                        "(add it with hrl_add_test, or as a program of hrl_test): ${T_COMMAND}")
  endif()
  _add_test(${ARGV})
endfunction()
