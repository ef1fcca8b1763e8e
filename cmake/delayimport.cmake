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
# Each function of a delay-import library has a thunk in the member's .text
# that calls the delay-load helper, and its address table slot starts out
# pointing at that thunk. The code calls through the slot (__imp_name), never
# the thunk by name, and binutils' i686 PE linker drops a member's code
# section with relocations when nothing names its symbols but __imp_: the
# slot then holds 0 and the first call jumps there. In the i686 builds the
# thunks are moved to a section of their own that is not marked as code
# (.text$delay, which the linker script still places in .text, executable);
# the x86_64 linker keeps them where they are. In both, a probe program
# linked as the programs are shows that the slot keeps its thunk; a library
# whose probe fails is removed, and the plain import library stands in.
function(_hrl_delay_keep_thunks out fn)
  set(kept ${out}.kept)
  set(failed 0)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    execute_process(COMMAND ${CMAKE_OBJCOPY} --rename-section ".text=.text$delay,alloc,load,readonly,data,contents"
                            ${out} ${kept} RESULT_VARIABLE failed)
    if(NOT failed)
      file(RENAME ${kept} ${out})
    endif()
  endif()
  if(NOT failed)
    string(MAKE_C_IDENTIFIER "${fn}" id)
    get_filename_component(dir ${out} DIRECTORY)
    set(probe ${dir}/probe-${id})
    file(WRITE ${probe}.c "extern void *slot __asm__(\"__imp_${fn}\");\nvoid *volatile seen;\n"
                          "int main(void) { seen = slot; return 0; }\n")
    execute_process(COMMAND ${CMAKE_C_COMPILER} ${probe}.c ${out} -o ${probe}.exe -Wl,-Map=${probe}.map
                    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT failed)
    # The map's list of dropped sections runs up to its memory configuration.
    file(READ ${probe}.map map)
    string(REGEX MATCH "Discarded input sections.*Memory Configuration" dropped "${map}")
    get_filename_component(name ${out} NAME)
    string(FIND "${dropped}" "${name}(" at)
    if(at EQUAL -1)
      return()
    endif()
  endif()
  message(WARNING "the delay-import thunks of ${out} do not survive a link: the plain import library stands in")
  file(REMOVE ${out} ${kept})
endfunction()

function(hrl_delay_import name lib dll)
  find_library(_hrl_implib_${lib} NAMES lib${lib}.a NO_CACHE)
  set(implib ${_hrl_implib_${lib}})
  set(dir ${CMAKE_BINARY_DIR}/delayimport)
  set(def ${dir}/${lib}.def)
  set(out ${dir}/lib${name}-thunks.a)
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
    set(first "")
    foreach(fn IN LISTS thunks)
      if(NOT fn IN_LIST imps)
        continue()
      endif()
      if(NOT first)
        set(first ${fn})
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
      else()
        _hrl_delay_keep_thunks(${out} "${first}")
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
