# Test sources of this folder.
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BiquadTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ReverbEngineTest.cpp)
