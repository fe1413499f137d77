# Test sources of this folder.
target_sources(tellane_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/RenderTest.cpp)
target_compile_definitions(tellane_tests PRIVATE TELLANE_RENDER_PATH="$<TARGET_FILE:tellane-render>")
add_dependencies(tellane_tests tellane-render)
