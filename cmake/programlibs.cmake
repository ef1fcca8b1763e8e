# The program's own static libraries call each other both ways (the shell
# calls the arrangement and the units, the units call back into the shell's
# documents and the mixer), so whatever links them has the linker read them
# as one group, again and again until nothing new is resolved, each library
# named once.
set(HRL_PROGRAM_LAYERS
  hrl_shell_win hrl_shell_wnd hrl_shell_links hrl_shell_core
  hrl_arrange_wnd hrl_arrange_win hrl_arrange hrl_arrange_engine hrl_eop_win
  hrl_mix_win hrl_units_mixdsp
  hrl_units_win hrl_units_devlib hrl_transport_win hrl_transportbar hrl_natdev_win hrl_natlink hrl_natlink_static
  hrl_midiplay hrl_playlist hrl_unitmotion hrl_unitrate hrl_unitsync hrl_units
  hrl_absent hrl_recfolder hrl_model_win hrl_model)

# hrl_link_group(VAR lib...) sets VAR to one link group of the libraries
# given, read in that order on every pass: a stand-in named before the real
# library it replaces is the one taken, as long as its object is needed by
# the time the stand-ins are read (the test's own calls into it see to
# that) and no real object taken for other functions defines it too.
function(hrl_link_group var)
  list(JOIN ARGN "," joined)
  set(${var} "$<LINK_GROUP:RESCAN,${joined}>" PARENT_SCOPE)
endfunction()

# hrl_program_libs(VAR [lib...]) sets VAR to the group of the libraries
# given (a test's stand-ins) and then the program's layers.
function(hrl_program_libs var)
  hrl_link_group(group ${ARGN} ${HRL_PROGRAM_LAYERS})
  set(${var} "${group}" PARENT_SCOPE)
endfunction()
