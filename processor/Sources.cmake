# Sources of this folder, added to the shared-code target.
target_sources(Tellane PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BlockPath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FactoryPresets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessageThreadHold.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParamUndo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Parameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProcessorListeners.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProgramSwitch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QuitOnSignal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Resting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StateCodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TailPlan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Vst3HostEdits.cpp)
target_include_directories(Tellane PUBLIC ${CMAKE_CURRENT_LIST_DIR})
