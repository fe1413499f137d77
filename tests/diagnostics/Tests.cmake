# Test sources of this folder.
target_sources(tellane_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TraceTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SnapshotTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WatchdogTest.cpp)

# Stack snapshot tests name functions of the test program itself, which the dynamic loader can
# only do when the program exports its symbols.
set_target_properties(tellane_tests PROPERTIES ENABLE_EXPORTS ON)
