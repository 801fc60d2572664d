# CMake package of an installed Voskar Onefile:
#   find_package(VoskarOnefile REQUIRED)
#   voskar_add_packed_executable(NAME tool MAIN tool_main [DIRS dir...] [CONSOLE] ...)
# (see VoskarAddPackedExecutable.cmake beside this file for every keyword).
#
# The package root is three levels up: an install (make install, make deb)
# with bin/voskar-pack, or the release zip for Windows hosts (make dist) with
# bin/voskar-pack.exe. On a Windows host voskar-pack.exe runs as it is; on any
# other host it runs through VoskarOnefile_PACK_EMULATOR (a command that runs
# Windows programs, by default the toolchain's CMAKE_CROSSCOMPILING_EMULATOR)
# when the root has no voskar-pack of the host's own, in a Wine prefix of the
# build's own (VoskarOnefile_WINEPREFIX, default <build>/voskar-wineprefix).
#
# Also defines VoskarOnefile_PACK (the voskar-pack program file),
# VoskarOnefile_PACK_COMMAND (the command that runs it), VoskarOnefile_KIT_DIR,
# VoskarOnefile_SHARE_DIR, VoskarOnefile_INCLUDE_DIR, VoskarOnefile_TOOLCHAIN_FILE
# (the mingw-w64 toolchain file beside this one) and the interface target
# VoskarOnefile::app, which puts voskar/app.h on a target's include path.
get_filename_component(_voskar_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
set(VoskarOnefile_KIT_DIR "${_voskar_prefix}/lib/voskar")
set(VoskarOnefile_SHARE_DIR "${_voskar_prefix}/share/voskar")
set(VoskarOnefile_INCLUDE_DIR "${_voskar_prefix}/include")
set(VoskarOnefile_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")

set(VoskarOnefile_PACK "${_voskar_prefix}/bin/voskar-pack")
set(VoskarOnefile_PACK_COMMAND "${VoskarOnefile_PACK}")
if(CMAKE_HOST_WIN32)
  set(VoskarOnefile_PACK "${VoskarOnefile_PACK}.exe")
  set(VoskarOnefile_PACK_COMMAND "${VoskarOnefile_PACK}")
elseif(NOT EXISTS "${VoskarOnefile_PACK}" AND EXISTS "${VoskarOnefile_PACK}.exe")
  if(NOT DEFINED VoskarOnefile_PACK_EMULATOR)
    set(VoskarOnefile_PACK_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
  endif()
  if(NOT VoskarOnefile_PACK_EMULATOR)
    set(VoskarOnefile_FOUND FALSE)
    set(VoskarOnefile_NOT_FOUND_MESSAGE "${_voskar_prefix} holds voskar-pack for Windows hosts only: set \
VoskarOnefile_PACK_EMULATOR to a command that runs Windows programs here, or use an install for this host")
    return()
  endif()
  set(VoskarOnefile_PACK "${VoskarOnefile_PACK}.exe")
  # Its own Wine prefix, below the build directory, made by the first packing
  # step (the others wait for it): never the user's ~/.wine, which the first
  # build would otherwise create with two Wine instances at once.
  set(VoskarOnefile_WINEPREFIX "${CMAKE_BINARY_DIR}/voskar-wineprefix" CACHE PATH
      "the Wine prefix that voskar-pack.exe runs in")
  set(VoskarOnefile_PACK_COMMAND sh "${CMAKE_CURRENT_LIST_DIR}/voskar-wine-pack" "${VoskarOnefile_WINEPREFIX}"
      ${VoskarOnefile_PACK_EMULATOR} -- "${VoskarOnefile_PACK}")
  if(NOT _voskar_wine_said)
    set(_voskar_wine_said TRUE)
    message(STATUS "Voskar Onefile: voskar-pack.exe runs under ${VoskarOnefile_PACK_EMULATOR} in the Wine prefix \
${VoskarOnefile_WINEPREFIX} (made at the first packing step; set VoskarOnefile_WINEPREFIX for another)")
  endif()
endif()

foreach(_file "${VoskarOnefile_PACK}" "${VoskarOnefile_KIT_DIR}/launcher-gui.exe"
              "${VoskarOnefile_KIT_DIR}/launcher-console.exe" "${VoskarOnefile_SHARE_DIR}/defaults.conf"
              "${VoskarOnefile_INCLUDE_DIR}/voskar/app.h")
  if(NOT EXISTS "${_file}")
    set(VoskarOnefile_FOUND FALSE)
    set(VoskarOnefile_NOT_FOUND_MESSAGE "Voskar Onefile installation incomplete: no ${_file}")
    return()
  endif()
endforeach()
file(GLOB_RECURSE _voskar_share_files "${VoskarOnefile_SHARE_DIR}/*")
set(VoskarOnefile_KIT_FILES "${VoskarOnefile_KIT_DIR}/launcher-gui.exe"
    "${VoskarOnefile_KIT_DIR}/launcher-console.exe" ${_voskar_share_files})
set(VoskarOnefile_KIT_TARGETS "")

if(NOT TARGET VoskarOnefile::app)
  add_library(VoskarOnefile::app INTERFACE IMPORTED)
  set_target_properties(VoskarOnefile::app PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${VoskarOnefile_INCLUDE_DIR}")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/VoskarAddPackedExecutable.cmake")
