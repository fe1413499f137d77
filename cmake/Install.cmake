# What `cmake --install` puts where: the programs, the plug-in bundles where hosts look for them,
# and what a Linux desktop expects beside them (a menu entry with its icon, manual pages, shell
# completion, the licences). The Debian package is made from the same rules.

set(TELLANE_DOC_DIR share/doc/tellane)
set(install_sources ${PROJECT_SOURCE_DIR}/resources/install)
set(install_build ${PROJECT_BINARY_DIR}/install)

# The application installs as `tellane`, lower case as commands are; its window, settings file and
# JACK client keep the name Tellane.
install(PROGRAMS $<TARGET_FILE:Tellane_Standalone> DESTINATION bin RENAME tellane)
install(TARGETS tellane-render RUNTIME DESTINATION bin)

# Hosts look for LV2 bundles in ~/.lv2, /usr/local/lib/lv2 and /usr/lib/lv2, and for VST3 bundles
# in ~/.vst3, /usr/local/lib/vst3 and /usr/lib/vst3. Under the usual prefixes the bundles go to
# PREFIX/lib/lv2 and PREFIX/lib/vst3; a user's own prefix, ~/.local, has no such folders that
# hosts read, so there they go to ~/.lv2 and ~/.vst3. The prefix is known only when installing.
set(plugin_bundles "")
foreach(format LV2 VST3)
    if(TARGET Tellane_${format})
        list(APPEND plugin_bundles "${format}=$<GENEX_EVAL:$<TARGET_PROPERTY:Tellane_${format},JUCE_PLUGIN_ARTEFACT_FILE>>")
    endif()
endforeach()
if(plugin_bundles)
    install(CODE "
        set(bundles \"${plugin_bundles}\")
        string(REGEX REPLACE \"/+$\" \"\" prefix \"\${CMAKE_INSTALL_PREFIX}\")
        foreach(entry IN LISTS bundles)
            string(REGEX MATCH \"^[^=]+\" format \"\${entry}\")
            string(REGEX REPLACE \"^[^=]+=\" \"\" bundle \"\${entry}\")
            string(TOLOWER \"\${format}\" folder)
            if(DEFINED ENV{HOME} AND prefix STREQUAL \"\$ENV{HOME}/.local\")
                set(destination \"\$ENV{HOME}/.\${folder}\")
            else()
                set(destination \"\${prefix}/lib/\${folder}\")
            endif()
            get_filename_component(name \"\${bundle}\" NAME)
            file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${destination}/\${name}\")
            file(INSTALL DESTINATION \"\${destination}\" TYPE DIRECTORY FILES \"\${bundle}\" USE_SOURCE_PERMISSIONS)
            # A plug-in is loaded, never run: its binary needs no execute bit.
            file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${destination}/\${name}/*.so\")
            file(CHMOD \${binaries} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
            list(APPEND tellane_plugin_binaries \${binaries})
        endforeach()
    ")
endif()

# The menu entry and its icon, drawn from the panel's own mark at the usual sizes and as SVG.
add_executable(tellane-icon tools/icon/TellaneIcon.cpp)
target_link_libraries(tellane-icon PRIVATE tellane_core tellane_config_flags juce::juce_recommended_warning_flags)
set(icon_folder ${install_build}/icons/hicolor)
add_custom_command(OUTPUT ${icon_folder}/scalable/apps/tellane.svg
    COMMAND tellane-icon ${icon_folder}
    DEPENDS tellane-icon
    COMMENT "Drawing the application's icons"
    VERBATIM)
add_custom_target(tellane_icons ALL DEPENDS ${icon_folder}/scalable/apps/tellane.svg)
install(DIRECTORY ${icon_folder} DESTINATION share/icons)
install(FILES ${install_sources}/tellane.desktop DESTINATION share/applications)

# Manual pages, compressed as Debian ships them (without a time stamp, so a build is reproducible).
# tellane-render's is written from the same text as its --help.
add_executable(tellane-render-manpage tools/renderer/ManualPage.cpp)
target_link_libraries(tellane-render-manpage PRIVATE tellane_usage tellane_config_flags
    juce::juce_recommended_warning_flags)
add_custom_command(OUTPUT ${install_build}/man/tellane-render.1
    COMMAND tellane-render-manpage > ${install_build}/man/tellane-render.1
    DEPENDS tellane-render-manpage
    COMMENT "Writing tellane-render's manual page"
    VERBATIM)

find_program(TELLANE_GZIP gzip REQUIRED)
configure_file(${install_sources}/tellane.1.in ${install_build}/man/tellane.1 @ONLY)
set(manual_pages "")
foreach(page ${install_build}/man/tellane.1 ${install_build}/man/tellane-render.1)
    get_filename_component(name ${page} NAME)
    set(compressed ${install_build}/man/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${TELLANE_GZIP} -9nc ${page} > ${compressed}
        DEPENDS ${page}
        VERBATIM)
    list(APPEND manual_pages ${compressed})
endforeach()
add_custom_target(tellane_manpages_compressed ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION share/man/man1)

install(FILES ${install_sources}/tellane-render.bash-completion
    DESTINATION share/bash-completion/completions RENAME tellane-render)

# The licences: the machine-readable copyright file with the fonts' licence text in it, the
# change log, and the fonts' licence as its own file.
file(READ ${PROJECT_SOURCE_DIR}/resources/fonts/OFL.txt ofl)
string(REPLACE "\r" "" ofl "${ofl}")
string(REGEX REPLACE "\n+$" "" ofl "${ofl}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" ofl "${ofl}")
string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" ofl "${ofl}")
string(REPLACE "\n" "\n " ofl "${ofl}")
set(OFL_TEXT " ${ofl}")
configure_file(${install_sources}/debian/copyright.in ${install_build}/doc/copyright @ONLY)
add_custom_command(OUTPUT ${install_build}/doc/changelog.gz
    COMMAND ${TELLANE_GZIP} -9nc ${install_sources}/debian/changelog > ${install_build}/doc/changelog.gz
    DEPENDS ${install_sources}/debian/changelog
    VERBATIM)
add_custom_target(tellane_changelog ALL DEPENDS ${install_build}/doc/changelog.gz)
install(FILES ${install_build}/doc/copyright ${install_build}/doc/changelog.gz
    ${PROJECT_SOURCE_DIR}/resources/fonts/OFL.txt
    DESTINATION ${TELLANE_DOC_DIR})

# A stripped install (--strip, and the package) keeps no symbols it does not need and no compiler
# notes, as Debian strips its packages; the framework's own strip leaves the notes.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(programs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tellane\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/tellane-render\")
        foreach(binary IN LISTS programs tellane_plugin_binaries)
            set(unneeded)
            if(binary MATCHES \"[.]so$\")
                set(unneeded --strip-unneeded)
            endif()
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \${unneeded} \"\${binary}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()
")

include(cmake/Packaging.cmake)
