# Take files and the Take store, over the utilities' file layer.
target_sources(hrl_model PRIVATE
  take_header.cpp
  take_store.cpp
  take_files.cpp
  take_journal.cpp
)

# The record folder's free space, a library of its own: the model's tests
# link the Take store's stand-in for it.
add_library(hrl_recfolder STATIC recfolder.cpp)
target_link_libraries(hrl_recfolder PUBLIC hrl_model)

hrl_test(model_take_test
  SOURCES tests/take_test.cpp
  LIBS hrl_model hrl_fake_services hrl_fake_host
  LABELS threaded)

hrl_fuzz(take_header_fuzz
  SOURCES tests/take_header_fuzz.cpp
  LIBS hrl_model)
