# Install-time steps of the Linux installation (included by cmake_install.cmake, where
# CMAKE_INSTALL_PREFIX is the prefix chosen for this install). Expects KESTOVA_APPDIR,
# KESTOVA_EXEC, KESTOVA_SOURCE_DIR and KESTOVA_APPDIR_RELATIVE.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

function(kestova_installed path)
  message(STATUS "Installing: ${path}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${path}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The program on the PATH: a link, so that it still runs from (and finds everything in) its
# own folder.
file(MAKE_DIRECTORY "${root}/bin")
file(RELATIVE_PATH target "${CMAKE_INSTALL_PREFIX}/bin" "${KESTOVA_APPDIR}/KestovaVPS")
file(REMOVE "${root}/bin/KestovaVPS")
file(CREATE_LINK "${target}" "${root}/bin/KestovaVPS" SYMBOLIC)
kestova_installed("${root}/bin/KestovaVPS")

# The menu entry and kestova:// handler. The program's path is quoted only when it has to be:
# some launchers (xdg-open without a desktop environment) take Exec= word by word.
if(KESTOVA_EXEC MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" quoted "${KESTOVA_EXEC}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  set(KESTOVA_EXEC "\"${quoted}\"")
endif()
configure_file("${KESTOVA_SOURCE_DIR}/linux/kestova-vps.desktop.in"
               "${root}/share/applications/kestova-vps.desktop" @ONLY)
kestova_installed("${root}/share/applications/kestova-vps.desktop")

# The TUN service unit, pointed at this installation's folder: the service works in the folder the
# client takes its resources from.
configure_file("${KESTOVA_SOURCE_DIR}/linux/kestova-vpn@.service.in"
               "${root}/lib/systemd/system/kestova-vpn@.service" @ONLY)
kestova_installed("${root}/lib/systemd/system/kestova-vpn@.service")

# Making kestova:// open this program and creating the group. Staged installs (DESTDIR) leave
# both to the package.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()

# The polkit rule lets members of this group start their own TUN service; an administrator
# adds users with "sudo usermod -aG kestova-vpn <user>". Only an install as root can create it.
find_program(KESTOVA_GETENT getent)
find_program(KESTOVA_GROUPADD groupadd PATHS /usr/sbin /sbin)
if(KESTOVA_GETENT AND KESTOVA_GROUPADD)
  execute_process(COMMAND "${KESTOVA_GETENT}" group kestova-vpn
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
      execute_process(COMMAND "${KESTOVA_GROUPADD}" --system kestova-vpn RESULT_VARIABLE result)
      if(result EQUAL 0)
        message(STATUS "Created the group kestova-vpn")
      endif()
    else()
      message(STATUS "The group kestova-vpn is missing: sudo groupadd --system kestova-vpn")
    endif()
  endif()
endif()
set(data_home "$ENV{XDG_DATA_HOME}")
if(data_home STREQUAL "")
  set(data_home "$ENV{HOME}/.local/share")
endif()
file(REAL_PATH "${data_home}" data_home)
file(REAL_PATH "${CMAKE_INSTALL_PREFIX}/share" installed_share)
if(installed_share STREQUAL data_home)
  # Installed for the current user: make this program the user's handler of the scheme.
  find_program(KESTOVA_XDG_MIME xdg-mime)
  if(KESTOVA_XDG_MIME)
    execute_process(COMMAND "${KESTOVA_XDG_MIME}" default kestova-vps.desktop
                            x-scheme-handler/kestova
                    RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(result EQUAL 0)
      message(STATUS "Registered kestova-vps.desktop as the handler of kestova:// links")
    endif()
  endif()
else()
  # For all users: the desktop reads MimeType= through the desktop database.
  find_program(KESTOVA_UPDATE_DESKTOP_DATABASE update-desktop-database)
  if(KESTOVA_UPDATE_DESKTOP_DATABASE)
    execute_process(COMMAND "${KESTOVA_UPDATE_DESKTOP_DATABASE}" -q
                            "${root}/share/applications"
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
endif()
