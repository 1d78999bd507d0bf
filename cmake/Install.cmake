# Installation (`cmake --install build --prefix DIR`) and the Debian package (CPack).
#
#   bin/tunelark                        the program
#   bin/tunelark-play, -dab, -db,       the command-line tools (player, DAB receiver, directory,
#       -record                         recorder)
#   lib/systemd/user/                   tunelark-record.service, the recorder as a user service
#   <libdir>/tunelark/libRTKDAB.so      the tuner library, private to the program: found through
#                                       the program's run path, relative to its own location
#   share/applications, icons, metainfo, man1
include(GNUInstallDirs)

set(TL_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/resources/desktop)
set(TL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/tunelark)

if(TARGET tunelark)
    # $ORIGIN keeps the library next to wherever the tree was installed; never the working folder.
    file(RELATIVE_PATH _tl_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR}
         ${CMAKE_INSTALL_FULL_LIBDIR}/tunelark)
    set_target_properties(tunelark PROPERTIES INSTALL_RPATH "$ORIGIN/${_tl_bin_to_lib}")
    install(TARGETS tunelark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The command-line tools. tunelark-dab loads the tuner library the same way as the program.
foreach(_tl_tool tunelark-play tunelark-dab tunelark-db tunelark-record)
    if(TARGET ${_tl_tool})
        if(DEFINED _tl_bin_to_lib)
            set_target_properties(${_tl_tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${_tl_bin_to_lib}")
        endif()
        install(TARGETS ${_tl_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
if(TARGET tunelark-record)
    # Debian's systemd looks for user units under /usr/lib/systemd/user, whatever the libdir.
    set(TUNELARK_RECORD_PATH ${CMAKE_INSTALL_FULL_BINDIR}/tunelark-record)
    configure_file(${PROJECT_SOURCE_DIR}/tools/tunelark-record/tunelark-record.service
                   ${CMAKE_CURRENT_BINARY_DIR}/tunelark-record.service @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tunelark-record.service
            DESTINATION lib/systemd/user)
endif()
if(TARGET RTKDAB)
    install(TARGETS RTKDAB LIBRARY DESTINATION ${TL_PRIVATE_LIBDIR} NAMELINK_SKIP)
endif()
# The visualisation plug-in helper and the plug-in that ships with the program; the player looks
# beside itself first (the build tree), then in the private folder.
if(TARGET tunelark-visual-host)
    install(TARGETS tunelark-visual-host RUNTIME DESTINATION ${TL_PRIVATE_LIBDIR})
endif()
if(TARGET tunelark_example_visual)
    install(TARGETS tunelark_example_visual LIBRARY DESTINATION ${TL_PRIVATE_LIBDIR}/Visuals)
endif()
if(TARGET tunelark_ui)
    target_compile_definitions(tunelark_ui PRIVATE
        TUNELARK_PRIVATE_FROM_BIN="${_tl_bin_to_lib}")
endif()

install(FILES ${TL_DESKTOP_DIR}/tunelark.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${TL_DESKTOP_DIR}/org.olvek.Tunelark.metainfo.xml
               ${CMAKE_CURRENT_BINARY_DIR}/org.olvek.Tunelark.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/org.olvek.Tunelark.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${TL_DESKTOP_DIR}/tunelark.1 ${CMAKE_CURRENT_BINARY_DIR}/tunelark.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tunelark.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The icon: the drawing itself, and PNGs rendered from it at build time for desktops that
# want pixel sizes.
install(FILES ${TL_DESKTOP_DIR}/tunelark.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
find_program(TUNELARK_RSVG_CONVERT rsvg-convert)
if(TUNELARK_RSVG_CONVERT)
    set(_tl_icons)
    foreach(_size 16 22 24 32 48 64 128 256 512)
        set(_png ${CMAKE_CURRENT_BINARY_DIR}/icons/${_size}x${_size}/tunelark.png)
        add_custom_command(OUTPUT ${_png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons/${_size}x${_size}
            COMMAND ${TUNELARK_RSVG_CONVERT} -w ${_size} -h ${_size} -o ${_png}
                    ${TL_DESKTOP_DIR}/tunelark.svg
            DEPENDS ${TL_DESKTOP_DIR}/tunelark.svg
            VERBATIM)
        list(APPEND _tl_icons ${_png})
        install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
    endforeach()
    add_custom_target(tunelark_icons ALL DEPENDS ${_tl_icons})
else()
    message(STATUS "rsvg-convert not found: only the scalable icon is installed")
endif()

# Debian package: scripts/package.sh. Dependencies come from dpkg-shlibdeps; the private tuner
# library is found by it through the program's run path.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tunelark)
set(CPACK_PACKAGE_VENDOR Olvek)
set(CPACK_PACKAGE_CONTACT "Tunelark maintainers <tunelark@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Internet radio and DAB+ player and recorder")
set(CPACK_PACKAGE_DESCRIPTION
    "Tunelark plays internet radio stations and DAB/DAB+ broadcasts and records them. It has a built-in station directory, shows titles, logos and artist pictures, and works with media keys, the desktop's sound menu and the tray.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_PREFIX}/${TL_PRIVATE_LIBDIR})
# The window system plug-ins (xcb, wayland, offscreen) are a package of their own in Debian.
# SDL2 is opened at run time (dlopen), so the library scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libsdl2-2.0-0, libtag1v5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "dbus-user-session")
set(CPACK_STRIP_FILES ON)
include(CPack)
