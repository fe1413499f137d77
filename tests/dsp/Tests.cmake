# Test sources of this folder.
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BiquadTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/AntiAliasLowpassTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SlapEngineTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SymphonyEngineTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DoubleEngineTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ShortDelayEnginesTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ReverbEngineTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SilenceAndSkipTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FingerprintTest.cpp)
target_sources(tellane_dsp_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/EquivalenceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reference/Biquad.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reference/ReverbEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reference/SlapEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reference/SymphonyEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reference/DoubleEngine.cpp)
