# hrl_all_targets(OUT): every target of the project, from the top directory
# down through its subdirectories (GoogleTest's included). For the passes
# that set properties on all targets once they exist (cmake/pch.cmake,
# cmake/unity-skip.cmake).
include_guard(GLOBAL)

function(hrl_all_targets out)
  set(all)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND all ${targets})
    list(APPEND dirs ${subdirs})
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
