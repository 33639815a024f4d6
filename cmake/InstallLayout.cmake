# Where `cmake --install` puts the system: the installation folders of the runtime layout under the
# prefix, so that a prefix is a runtime root (HALVENDRIX_ROOT). The default prefix is "/", where
# the packages install.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Installation prefix (a runtime root)" FORCE)
endif()
set(HALVENDRIX_INSTALL_ROOT "opt/halvendrix")
set(HALVENDRIX_MANAGER_DIR "${HALVENDRIX_INSTALL_ROOT}/Communication Manager")
set(HALVENDRIX_CONSOLE_DIR "${HALVENDRIX_INSTALL_ROOT}/Console")

# Each installation folder holds its programs together with the shared libraries they load, and
# the programs and libraries look for them beside themselves: no environment variable, no ld.so
# configuration. (Set here, before the targets are made, so that every target takes it.)
set(CMAKE_INSTALL_RPATH "$ORIGIN")
# Every folder the installation makes belongs to its owner alone to change (0755), whatever the
# umask of the machine that builds: nothing is loaded from a folder another account may write.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
