# Sources of this folder, added to the shared-code target.
target_sources(Tellane PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Clock.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StackSnapshots.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StartupTrace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Watchdog.cpp)
target_include_directories(Tellane PUBLIC ${CMAKE_CURRENT_LIST_DIR})
