# The release archive for Windows hosts: a zip of one top directory with
#   bin/voskar-pack.exe             the packer
#   lib/voskar/launcher-*.exe       the runtime kit
#   share/voskar/...                the build inputs
#   include/voskar/app.h            the header for application authors
#   lib/cmake/VoskarOnefile/...     the CMake package (find_package(VoskarOnefile))
#                                   and the mingw-w64 toolchain file
#   doc/...                         the user's guide and the pages it links to
#   LICENSE, THIRD-PARTY-NOTICES.txt
# cmake -DOUT_DIR=<out> -DSOURCE_DIR=<repo> -DDIST_DIR=<dir> -P cmake/dist.cmake
# writes <dir>/voskar-onefile-<version>-windows-x86_64.zip, names sorted and
# modification times fixed.
foreach(var OUT_DIR SOURCE_DIR DIST_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dist.cmake: ${var} is not set")
  endif()
endforeach()
file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" _project REGEX "^project\\(voskar_onefile VERSION ")
string(REGEX REPLACE ".* VERSION ([0-9.]+).*" "\\1" VERSION "${_project}")
set(_top "voskar-onefile-${VERSION}-windows-x86_64")
set(ZIP "${DIST_DIR}/${_top}.zip")
set(_stage "${DIST_DIR}/.dist-stage")
file(REMOVE_RECURSE "${_stage}")
file(MAKE_DIRECTORY "${_stage}/${_top}/bin" "${_stage}/${_top}/lib/voskar" "${_stage}/${_top}/share")
foreach(file "${OUT_DIR}/bin/voskar-pack.exe" "${OUT_DIR}/lib/voskar/launcher-gui.exe"
             "${OUT_DIR}/lib/voskar/launcher-console.exe" "${OUT_DIR}/share/voskar/defaults.conf"
             "${OUT_DIR}/include/voskar/app.h")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "dist.cmake: ${file} is missing (run make first)")
  endif()
endforeach()
file(COPY "${OUT_DIR}/bin/voskar-pack.exe" DESTINATION "${_stage}/${_top}/bin")
file(COPY "${OUT_DIR}/lib/voskar/launcher-gui.exe" "${OUT_DIR}/lib/voskar/launcher-console.exe"
     DESTINATION "${_stage}/${_top}/lib/voskar")
file(COPY "${OUT_DIR}/share/voskar" DESTINATION "${_stage}/${_top}/share")
file(COPY "${OUT_DIR}/include/voskar" DESTINATION "${_stage}/${_top}/include")
file(COPY "${SOURCE_DIR}/cmake/VoskarOnefileConfig.cmake" "${SOURCE_DIR}/cmake/VoskarAddPackedExecutable.cmake"
     "${SOURCE_DIR}/cmake/VoskarPackedInputs.cmake" "${SOURCE_DIR}/cmake/voskar-wine-pack"
     "${SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake" DESTINATION "${_stage}/${_top}/lib/cmake/VoskarOnefile")
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${_stage}/${_top}/lib/cmake/VoskarOnefile/VoskarOnefileConfigVersion.cmake"
  VERSION "${VERSION}" COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
file(COPY "${SOURCE_DIR}/LICENSE" "${SOURCE_DIR}/THIRD-PARTY-NOTICES.txt" DESTINATION "${_stage}/${_top}")
include("${CMAKE_CURRENT_LIST_DIR}/user_docs.cmake")
list(TRANSFORM VOSKAR_USER_DOCS PREPEND "${SOURCE_DIR}/docs/" OUTPUT_VARIABLE _docs)
file(COPY ${_docs} DESTINATION "${_stage}/${_top}/doc")
file(GLOB_RECURSE _files RELATIVE "${_stage}" "${_stage}/${_top}/*")
list(SORT _files)
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}" --format=zip "--mtime=2000-01-01 00:00:00 UTC" ${_files}
  WORKING_DIRECTORY "${_stage}" RESULT_VARIABLE _status)
file(REMOVE_RECURSE "${_stage}")
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "dist.cmake: cannot write ${ZIP}")
endif()
message(STATUS "dist: ${ZIP}")
