# Test sources of this folder.
target_sources(tellane_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AllocationCounter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ApplicationTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AudioPathTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LifetimeTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Lv2AnnouncementTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParametersTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetsUndoStateTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TraceLinesTest.cpp)
target_sources(tellane_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ShortDelayProgramsTest.cpp)
target_sources(tellane_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/IdleTest.cpp)
target_sources(tellane_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/TailTest.cpp)
