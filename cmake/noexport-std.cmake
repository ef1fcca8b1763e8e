# Writes a linker response file that keeps the C++ library's symbols out of
# a DLL's automatic exports: the template instances of the library that the
# DLL's objects hold (std::, __gnu_cxx::, their vtables, type descriptions
# and guard variables). A program linking the DLL has its own static C++
# library; taking some members of a class from the DLL and others from that
# library would define them twice.
#   cmake -DNM=nm -DOUT=file.rsp -DFILES=a.obj|b.a|... -P noexport-std.cmake
string(REPLACE "|" ";" files "${FILES}")
execute_process(COMMAND ${NM} -g --defined-only ${files} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not list ${files}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line ${lines})
  if(line MATCHES " (_Z(N|NK|TV|TI|TS|GV|GVZN)?(St|Sa|Ss|Si|So|Sd|9__gnu_cxx)[^ ]*)$")
    list(APPEND names ${CMAKE_MATCH_1})
  elseif(line MATCHES " (__emutls_[tv]\\._Z(N|NK)?(St|Sa|9__gnu_cxx)[^ ]*)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(JOIN names ":" joined)
if(joined)
  file(WRITE ${OUT} "-Wl,--exclude-symbols=${joined}\n")
else()
  file(WRITE ${OUT} "\n")
endif()
