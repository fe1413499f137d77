# Sources of this folder, added to the shared-code target.
target_sources(Tellane PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Look.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CockpitLook.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Key.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Knob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CockpitDrawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Characters.cpp)
target_include_directories(Tellane PUBLIC ${CMAKE_CURRENT_LIST_DIR})

# The five embedded faces, compiled into the program so that no installed font takes part.
juce_add_binary_data(TellaneFonts
    NAMESPACE TellaneFonts
    HEADER_NAME TellaneFonts.h
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/../resources/fonts/IBMPlexSans-Regular.ttf
        ${CMAKE_CURRENT_LIST_DIR}/../resources/fonts/IBMPlexSans-Medium.ttf
        ${CMAKE_CURRENT_LIST_DIR}/../resources/fonts/IBMPlexSans-SemiBold.ttf
        ${CMAKE_CURRENT_LIST_DIR}/../resources/fonts/IBMPlexMono-Medium.ttf
        ${CMAKE_CURRENT_LIST_DIR}/../resources/fonts/IBMPlexMono-SemiBold.ttf)
# The plug-in formats are shared objects.
set_target_properties(TellaneFonts PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Tellane PRIVATE TellaneFonts)
