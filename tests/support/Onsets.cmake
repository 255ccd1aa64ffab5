# A drum-like signal and where the core's detector fires on it, for tests
# that place notes or the button at those samples; on Windows too.
if(NOT TARGET tesvaro_onsets)
  add_library(tesvaro_onsets STATIC ${CMAKE_CURRENT_LIST_DIR}/Onsets.cpp)
  target_include_directories(tesvaro_onsets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(tesvaro_onsets PUBLIC tesvaro_core)
endif()
