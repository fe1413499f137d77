# Test sources of this folder.
target_sources(tellane_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ParametersTest.cpp)
