# Cross toolchain: 64-bit Windows through mingw-w64 (posix thread model).
# Used by the Voskar Onefile tree itself, and installed beside the CMake
# package (lib/cmake/VoskarOnefile/) for projects that pack with it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VOSKAR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VOSKAR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOSKAR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VOSKAR_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VOSKAR_MINGW_TRIPLET}-ar CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${VOSKAR_MINGW_TRIPLET}-ranlib CACHE FILEPATH "ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${VOSKAR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every Windows binary carries its runtime statically: no libstdc++, libgcc or
# winpthread DLL next to it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Windows programs built here (tests, test discovery) run under Wine: in the
# tree through its runner (the build's own prefix, no display, as the tests
# expect), installed through wine.
get_filename_component(_voskar_repo_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(EXISTS "${_voskar_repo_root}/scripts/wine-run")
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_voskar_repo_root}/scripts/wine-run" --no-display)
else()
  find_program(VOSKAR_WINE wine)
  if(VOSKAR_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${VOSKAR_WINE}")
  endif()
endif()

# The Voskar Onefile package is a tool of the build host, which a cross
# build does not search for below its find root: find it through
# CMAKE_PREFIX_PATH (the variable or the environment), or beside this file
# when this is the installed copy, by setting VoskarOnefile_DIR, which names
# only this package (the find root stays as it is for everything else).
if(NOT VoskarOnefile_DIR)
  set(_voskar_prefixes ${CMAKE_PREFIX_PATH} $ENV{CMAKE_PREFIX_PATH})
  if(CMAKE_HOST_WIN32)
    string(REPLACE "\\" "/" _voskar_prefixes "${_voskar_prefixes}")
  else()
    string(REPLACE ":" ";" _voskar_prefixes "${_voskar_prefixes}")
  endif()
  foreach(_voskar_dir IN LISTS _voskar_prefixes)
    foreach(_voskar_candidate "${_voskar_dir}/lib/cmake/VoskarOnefile" "${_voskar_dir}")
      if(NOT VoskarOnefile_DIR AND EXISTS "${_voskar_candidate}/VoskarOnefileConfig.cmake")
        set(VoskarOnefile_DIR "${_voskar_candidate}" CACHE PATH "the Voskar Onefile CMake package")
      endif()
    endforeach()
  endforeach()
  if(NOT VoskarOnefile_DIR AND NOT EXISTS "${_voskar_repo_root}/scripts/wine-run"
     AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/VoskarOnefileConfig.cmake")
    set(VoskarOnefile_DIR "${CMAKE_CURRENT_LIST_DIR}" CACHE PATH "the Voskar Onefile CMake package")
  endif()
endif()
