# Test sources of this folder.
target_sources(tellane_tests PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/AccessibilityTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConcurrencyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ControlsTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DisplayTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/KeyboardTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LifecycleTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RepaintTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RevealTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowSystem.cpp)

# The real-window test: the standalone application on its own virtual display, driven with real
# pointer and key events. The probe reads its screen and its saved state for the script. Not
# under the thread sanitizer, whose unoptimised application answers the events too slowly.
if(TELLANE_SANITIZE_THREADS)
    return()
endif()

add_executable(tellane_window_probe ${CMAKE_CURRENT_LIST_DIR}/WindowProbe.cpp)
target_link_libraries(tellane_window_probe PRIVATE tellane_core tellane_config_flags juce::juce_recommended_warning_flags)

if(TARGET Tellane_Standalone)
    add_test(NAME PanelInARealWindow
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/window-test.sh
                $<TARGET_FILE:Tellane_Standalone> $<TARGET_FILE:tellane_window_probe>)
    # On a desktop of scale 2, the panel at twice the pixels and sharp; the screenshot stays in the
    # build folder.
    add_test(NAME PanelAtScaleTwo
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/scale-test.sh
                $<TARGET_FILE:Tellane_Standalone> $<TARGET_FILE:tellane_window_probe>
                ${CMAKE_CURRENT_BINARY_DIR}/panel-at-scale-2.png)
endif()
