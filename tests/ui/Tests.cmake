# Test sources of this folder.
target_sources(tellane_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FontsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CharactersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CockpitTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SamplesTest.cpp)

# Pictures of the drawing primitives, written by the test run for people to look at.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/SamplesTest.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS TELLANE_UI_SAMPLES_DIR="${CMAKE_BINARY_DIR}/ui-samples")
