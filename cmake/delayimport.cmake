# Import libraries whose library is loaded when one of its functions is first
# called rather than when the program starts: a program or DLL linked with
# one does not map and start that library (and what it imports) before its
# own start-up runs. For system libraries that start-up does not call; each
# costs the program's start under Wine the time to load it.
#
# hrl_delay_import(NAME LIB DLL): an imported library target NAME, made at
# configure time from the toolchain's import library libLIB.a (its
# functions, read with nm) by dlltool's delay-import mode, binding DLL. The
# delay-load helper that resolves each function on its first call is
# mingw-w64's own (__delayLoadHelper2, in its libmingwex, which every
# program and DLL links). A library that cannot be made falls back to the
# plain import library.
function(hrl_delay_import name lib dll)
  find_library(_hrl_implib_${lib} NAMES lib${lib}.a NO_CACHE)
  set(implib ${_hrl_implib_${lib}})
  set(dir ${CMAKE_BINARY_DIR}/delayimport)
  set(def ${dir}/${lib}.def)
  set(out ${dir}/lib${name}.a)
  if(implib AND CMAKE_NM AND CMAKE_DLLTOOL AND NOT EXISTS ${out})
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${CMAKE_NM} -g ${implib} OUTPUT_VARIABLE symbols RESULT_VARIABLE nm_failed)
    # The functions are the imports that have a code thunk ("T name" beside
    # "I __imp_name"; data has no thunk); i686 names carry the C prefix
    # underscore and their stdcall size, which dlltool's -k drops from the
    # name the DLL is asked for.
    string(REGEX MATCHALL "[\r\n][0-9a-fA-F]+ T [^\r\n]+" thunks "\n${symbols}")
    string(REGEX MATCHALL "[\r\n][0-9a-fA-F]+ I __imp_[^\r\n]+" imps "\n${symbols}")
    list(TRANSFORM imps REPLACE "^[\r\n][0-9a-fA-F]+ I __imp_" "")
    list(TRANSFORM thunks REPLACE "^[\r\n][0-9a-fA-F]+ T " "")
    list(REMOVE_DUPLICATES thunks)
    set(exports "")
    foreach(fn IN LISTS thunks)
      if(NOT fn IN_LIST imps)
        continue()
      endif()
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        string(REGEX REPLACE "^_" "" fn "${fn}")
      endif()
      string(APPEND exports "  ${fn}\n")
    endforeach()
    if(NOT nm_failed AND exports)
      file(WRITE ${def} "LIBRARY ${dll}\nEXPORTS\n${exports}")
      execute_process(COMMAND ${CMAKE_DLLTOOL} -k -d ${def} -y ${out} -D ${dll} RESULT_VARIABLE dlltool_failed)
      if(dlltool_failed)
        file(REMOVE ${out})
      endif()
    endif()
  endif()
  if(EXISTS ${out})
    # LLVM's linker, which links most test programs (cmake/testing.cmake),
    # puts the import address tables in read-only data, where the helper
    # cannot write the address it found: those programs import the library.
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES
                          "$<IF:$<BOOL:$<TARGET_PROPERTY:HRL_LLVM_LINK>>,${lib},${out}>")
  else()
    message(WARNING "no delay-import library for ${dll}: it is imported at start-up")
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES INTERFACE_LINK_LIBRARIES ${lib})
  endif()
endfunction()

if(HRL_WIN)
  hrl_delay_import(hrl_delay_setupapi setupapi setupapi.dll)
  hrl_delay_import(hrl_delay_oleaut32 oleaut32 oleaut32.dll)
  hrl_delay_import(hrl_delay_shell32 shell32 shell32.dll)
  hrl_delay_import(hrl_delay_shlwapi shlwapi shlwapi.dll)
endif()
