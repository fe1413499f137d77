# Test sources of this folder.
target_sources(tellane_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ControlsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyboardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LifecycleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RevealTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowSystem.cpp)
