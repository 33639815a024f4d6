# The Debian packages, one per installation component, made by CPack (scripts/package):
#   halvendrix-communications-manager  the daemon, the tray monitor, the administrator build, the
#                                      systemd unit and the default options
#   halvendrix-console                 the console, its sounds, user guide and update key
# Their library dependencies come from the libraries the programs link (dpkg-shlibdeps); Depends
# names only what the programs need besides libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvendrix)
set(CPACK_PACKAGE_VENDOR "Brelvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.1")
set(CPACK_PACKAGE_CONTACT "Halvendrix Console packaging <packages@halvendrix.invalid>")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
# The install rules write the prefix into desktop entries and the unit: the prefix stays "/" and
# the files go into the staging folder through DESTDIR.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL manager console)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_MANAGER_PACKAGE_NAME halvendrix-communications-manager)
set(CPACK_DEBIAN_MANAGER_DESCRIPTION
  "Halvendrix Console Communications Manager, its tray monitor and configuration\nThe one link to the telephone system: it mirrors the PBX's state, serves the\nconsoles of the site, and hands newer console installers to older consoles.\nWith the tray monitor and the administrator build that configures it.")
# The DNS-SD responder the daemon registers with, and Qt's window-system plugins.
set(CPACK_DEBIAN_MANAGER_PACKAGE_DEPENDS "avahi-daemon, qt6-qpa-plugins")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME halvendrix-console)
set(CPACK_DEBIAN_CONSOLE_DESCRIPTION
  "Halvendrix Console: operator's console for a small-business telephone system\nThe operator's console: every extension, line, group and queue of the\ntelephone system with its live state, and its calls handled with the mouse.")
set(CPACK_DEBIAN_CONSOLE_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The server search, and the desktop tools that open the user guide, a downloaded installer and
# the mail program.
set(CPACK_DEBIAN_CONSOLE_PACKAGE_RECOMMENDS "avahi-daemon, xdg-utils")

# The maintainer scripts, each with the shared part written in.
file(READ ${CMAKE_SOURCE_DIR}/packaging/debian/common.sh HALVENDRIX_MAINTAINER_COMMON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/common.sh)
foreach(component manager console)
  set(scripts)
  foreach(script postinst prerm postrm)
    set(template ${CMAKE_SOURCE_DIR}/packaging/debian/${component}/${script}.in)
    if(EXISTS ${template})
      configure_file(${template} ${CMAKE_BINARY_DIR}/packaging/debian/${component}/${script} @ONLY)
      file(CHMOD ${CMAKE_BINARY_DIR}/packaging/debian/${component}/${script}
           PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      list(APPEND scripts ${CMAKE_BINARY_DIR}/packaging/debian/${component}/${script})
    endif()
  endforeach()
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${scripts})
endforeach()

include(CPack)
