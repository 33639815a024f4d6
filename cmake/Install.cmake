# Installation rules (components "manager": the Communications Manager, its tray monitor and the
# administrator build; "console": the operator's console) and the Debian packages CPack makes of
# them. Paths are relative to the prefix, which is a runtime root: "/" for the packages.
#
#   cmake --install build --prefix R      the whole system under R (then scripts/make-root R)
#   scripts/package                       the two Debian packages
#
# HALVENDRIX_UPDATE_PUBLIC_KEY names the file with the public key (hex) that consoles check
# downloaded installers with ("UpdateSigningKey.pub" in the console's folder); without it the
# console is installed without a key and accepts no downloaded installer.
set(HALVENDRIX_UPDATE_PUBLIC_KEY "" CACHE FILEPATH "Public key (hex) for signed console updates")

set(halvendrix_libraries platform UtilsLog ConsoleProtocolMessage)
if(TARGET QWD)
  list(APPEND halvendrix_libraries QWD)
endif()

# ---- The Communications Manager.
# siteconfig: the options from the command line, and the machine's secrets the packages make.
install(TARGETS HalvendrixConsoleCommunicationManager siteconfig ${halvendrix_libraries}
        RUNTIME DESTINATION "${HALVENDRIX_MANAGER_DIR}" COMPONENT manager
        LIBRARY DESTINATION "${HALVENDRIX_MANAGER_DIR}" COMPONENT manager)
# Its options and hand-out files are not the package's: the installation scripts make their folder
# "Data" (the service's, beside its programs but apart from them) and scripts/make-root a root's.
install(DIRECTORY DESTINATION "${HALVENDRIX_INSTALL_ROOT}/Logs" COMPONENT manager)
install(FILES packaging/tmpfiles.conf DESTINATION usr/lib/tmpfiles.d
        RENAME halvendrix-communications-manager.conf COMPONENT manager)

# Its default options: the file scripts/make-root writes into a new root.
set(default_root ${CMAKE_BINARY_DIR}/packaging/default-root)
set(default_options "${default_root}/opt/halvendrix/Communication Manager/ACServerConfig.xml")
add_custom_command(OUTPUT ${default_options}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${default_root}
  COMMAND ${CMAKE_COMMAND} -E env HALVENDRIX_BUILD_DIR=${default_root}/none HALVENDRIX_BIN=$<TARGET_FILE_DIR:siteconfig>
          ${CMAKE_SOURCE_DIR}/scripts/make-root ${default_root} > /dev/null
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-root siteconfig
  COMMENT "Writing the Communications Manager's default options")
add_custom_target(DefaultOptions ALL DEPENDS ${default_options})
install(FILES ${default_options} DESTINATION usr/share/halvendrix COMPONENT manager)

# Its systemd unit, for the program as installed under the prefix.
install(CODE "
  string(REGEX REPLACE \"/+$\" \"\" root \"\${CMAKE_INSTALL_PREFIX}\")
  set(unit \"\$ENV{DESTDIR}\${root}/lib/systemd/system/HalvendrixConsoleCommunicationManager.service\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${root}/lib/systemd/system\")
  # The tool's own files (its log) stay in the build tree.
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env \"HALVENDRIX_ROOT=${CMAKE_BINARY_DIR}/packaging/tool-root\"
                          \"$<TARGET_FILE:servicefile>\" \"\${root}/\" \"\${unit}\" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"cannot write \${unit}\")
  endif()
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
  message(STATUS \"Installing: \${unit}\")
" COMPONENT manager)

# A desktop entry that starts a program installed under the prefix, with its icon at every size.
#   halvendrix_desktop_entry(COMPONENT NAME PROGRAM_PATH ICON_PATTERN)
# ICON_PATTERN is the drawn picture with "@SIZE@" for its size.
set(halvendrix_icon_sizes 16 22 24 32 48 64 128 256)
function(halvendrix_desktop_entry component name program icon_pattern)
  install(CODE "
    string(REGEX REPLACE \"/+$\" \"\" root \"\${CMAKE_INSTALL_PREFIX}\")
    set(PROGRAM \"\${root}/${program}\")
    set(entry \"\$ENV{DESTDIR}\${root}/usr/share/applications/${name}.desktop\")
    configure_file(\"${CMAKE_SOURCE_DIR}/packaging/desktop/${name}.desktop.in\" \"\${entry}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${entry}\")
    message(STATUS \"Installing: \${entry}\")
  " COMPONENT ${component})
  foreach(size ${halvendrix_icon_sizes})
    string(REPLACE "@SIZE@" "${size}" icon "${icon_pattern}")
    install(FILES ${icon} DESTINATION usr/share/icons/hicolor/${size}x${size}/apps
            RENAME ${name}.png COMPONENT ${component})
  endforeach()
endfunction()

if(TARGET HalvendrixConsoleCommunicationManagerTray)
  install(TARGETS HalvendrixConsoleCommunicationManagerTray HalvendrixConsoleCommunicationManagerAdmin
          RUNTIME DESTINATION "${HALVENDRIX_MANAGER_DIR}" COMPONENT manager)
  halvendrix_desktop_entry(manager halvendrix-console-admin
    "${HALVENDRIX_MANAGER_DIR}/HalvendrixConsoleCommunicationManagerAdmin"
    "${CMAKE_BINARY_DIR}/qwd/artwork/admin-mark-@SIZE@.png")
  halvendrix_desktop_entry(manager halvendrix-console-tray
    "${HALVENDRIX_MANAGER_DIR}/HalvendrixConsoleCommunicationManagerTray"
    "${CMAKE_BINARY_DIR}/AttendantConsoleServerTray/artwork/icon-5-@SIZE@.png")
endif()

# ---- The console.
if(TARGET HalvendrixConsole)
  install(TARGETS HalvendrixConsole SettingsPorter siteconfig ${halvendrix_libraries}
          RUNTIME DESTINATION "${HALVENDRIX_CONSOLE_DIR}" COMPONENT console
          LIBRARY DESTINATION "${HALVENDRIX_CONSOLE_DIR}" COMPONENT console)
  install(FILES ${CMAKE_BINARY_DIR}/Sounds/Ring_2.wav ${CMAKE_BINARY_DIR}/Sounds/Chime_high.wav
          DESTINATION "${HALVENDRIX_INSTALL_ROOT}/Sounds" COMPONENT console)
  install(FILES "${CMAKE_BINARY_DIR}/UserGuides/Halvendrix Console User Guide.pdf"
          DESTINATION "${HALVENDRIX_INSTALL_ROOT}/UserGuides" COMPONENT console)
  install(DIRECTORY DESTINATION "${HALVENDRIX_INSTALL_ROOT}/Logs" COMPONENT console)
  if(HALVENDRIX_UPDATE_PUBLIC_KEY)
    install(FILES ${HALVENDRIX_UPDATE_PUBLIC_KEY} DESTINATION "${HALVENDRIX_CONSOLE_DIR}"
            RENAME UpdateSigningKey.pub COMPONENT console)
  endif()
  halvendrix_desktop_entry(console halvendrix-console
    "${HALVENDRIX_CONSOLE_DIR}/HalvendrixConsole"
    "${CMAKE_BINARY_DIR}/qwd/artwork/mark-@SIZE@.png")
endif()

# ---- The Debian packages.
include(cmake/Package.cmake)
