# Sources of this folder, added to the shared-code target.
target_sources(Tellane PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CreateEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MakersMark.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TLEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TLEditorPainting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TLEditorReadout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TLEditorTimer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TLEditorTips.cpp)
target_include_directories(Tellane PUBLIC ${CMAKE_CURRENT_LIST_DIR})
