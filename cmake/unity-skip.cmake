# Sources that keep a compile unit of their own in the unity builds (see the
# top CMakeLists.txt): each defines a file-local name (an anonymous-namespace
# or static function, constant or type) that another source of its target
# defines too. Paths from the project's root; a new clash fails the Windows
# builds at once ("redefinition of ..."), and its file joins the list.
set(_hrl_unity_skip
  Drv/QvMixMgr/mixmgr.cpp
  Drv/QvdsAlloc/alloc.cpp
  Drv/QvdsBase/pins.cpp
  elements/Qvmxel1/win32/eqwnd.cpp
  elements/Qvmxel1/win32/levelwnd.cpp
  elements/Qvmxel1/win32/little.cpp
  elements/controls/win32/ctlpanner.cpp
  elements/controls/win32/ctlpot.cpp
  kernel/boarddev.cpp
  kernel/boardmem.cpp
  kernel/dispatch.cpp
  kernel/dspboard.cpp
  kernel/dunvell.cpp
  kernel/km/km_probe.cpp
  kernel/km/um.cpp
  kernel/pciboard.cpp
  kernel/pcifamily.cpp
  kernel/striface.cpp
  kernel/unitdev.cpp
  kernel/wavedev.cpp
  kernel/wavestream.cpp
  kernel/wdmchild.cpp
  mixer/arrange/arrcopy.cpp
  mixer/arrange/arrdrawseams.cpp
  mixer/arrange/consolidate.cpp
  mixer/arrange/eophost.cpp
  mixer/arrange/gaterun.cpp
  mixer/arrange/genwave.cpp
  mixer/arrange/mixdown.cpp
  mixer/arrange/partcmds.cpp
  mixer/arrange/partdlg.cpp
  mixer/arrange/partlink.cpp
  mixer/arrange/recpass.cpp
  mixer/arrange/solo.cpp
  mixer/arrange/win32/arrcol.cpp
  mixer/arrange/win32/arrpaint.cpp
  mixer/arrange/win32/arrpaintbox.cpp
  mixer/arrange/win32/arrpaintcurves.cpp
  mixer/arrange/win32/arrpaintgdi.cpp
  mixer/arrange/win32/arrpaintglyphs.cpp
  mixer/arrange/win32/arrpaintruler.cpp
  mixer/arrange/win32/arrpaintsections.cpp
  mixer/arrange/win32/arrpaintwaves.cpp
  mixer/arrange/win32/partdlgs_win.cpp
  mixer/arrange/xfade.cpp
  mixer/mix/mixnotify.cpp
  mixer/model/arr.cpp
  mixer/model/arrfile.cpp
  mixer/model/musical.cpp
  mixer/model/take_journal.cpp
  mixer/shell/menuinit.cpp
  mixer/shell/win32/savesettings.cpp
  mixer/shell/win32/splash.cpp
  mixer/shell/win32/statapi.cpp
  mixer/shell/win32/statwnd.cpp
  mixer/units/win32/transportbar_show.cpp
  native/qvNatRec/recorder.cpp
)

# Marks the listed sources in every target that has them (a source's
# properties belong to the directory of the target that has it).
include(${CMAKE_CURRENT_LIST_DIR}/alltargets.cmake)
hrl_all_targets(_hrl_targets)
foreach(t ${_hrl_targets})
  get_target_property(sources ${t} SOURCES)
  get_target_property(srcdir ${t} SOURCE_DIR)
  if(NOT sources)
    continue()
  endif()
  foreach(s ${sources})
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${srcdir} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
    if(rel IN_LIST _hrl_unity_skip)
      set_source_files_properties(${abs} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endforeach()

# Targets compiled a source a unit: the simulated machine, whose kernel-side
# sources declare the kernel's own types where others include <windows.h>;
# the remote interface's generated client and server stubs, which define the
# same static format strings; and the libraries of stand-ins, whose files
# the linker must be able to take one at a time.
foreach(t QvSim hrl_qvrpc_stubs hrl_absent hrl_fake_host hrl_fake_units hrl_fake_services hrl_fake_mrkdir
          hrl_fake_startup hrl_fake_absent)
  if(TARGET ${t})
    set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
  endif()
endforeach()
