# Test sources of this folder: the renderer's in renderer/, the decay picture's in decay/.
target_sources(tellane_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/renderer/RenderTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/renderer/BatchTest.cpp ${CMAKE_CURRENT_LIST_DIR}/decay/AnalysisTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decay/AnalyzeTest.cpp)
target_compile_definitions(tellane_tests PRIVATE TELLANE_RENDER_PATH="$<TARGET_FILE:tellane-render>")
add_dependencies(tellane_tests tellane-render)
target_link_libraries(tellane_tests PRIVATE tellane_analysis tellane_analyze)

# The render tests read what the renderer wrote, and write some of its inputs, with libsndfile.
target_link_libraries(tellane_tests PRIVATE PkgConfig::SNDFILE)

# The bash completion asks the renderer for its options, presets and parameters.
add_test(NAME RendererBashCompletion
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/renderer/completion-test.sh
            ${PROJECT_SOURCE_DIR}/resources/install/tellane-render.bash-completion $<TARGET_FILE:tellane-render>)
