# make install: lays out an installed Voskar Onefile below PREFIX:
#   bin/voskar-pack, lib/voskar/launcher-{gui,console}.exe (the runtime kit),
#   share/voskar/... (the build inputs), include/voskar/app.h (for application
#   authors), the CMake package
#   lib/cmake/VoskarOnefile/ (VoskarOnefileConfig.cmake, its version file,
#   VoskarAddPackedExecutable.cmake and the mingw-w64 toolchain file), and
#   share/doc/voskar-onefile/ (LICENSE, THIRD-PARTY-NOTICES.txt, and the
#   user's guide with the pages it links to).
# cmake -DOUT_DIR=<out> -DSOURCE_DIR=<repo> -DPREFIX=<dir> -P cmake/install.cmake
foreach(var OUT_DIR SOURCE_DIR PREFIX)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "install.cmake: ${var} is not set")
  endif()
endforeach()
file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" _project REGEX "^project\\(voskar_onefile VERSION ")
string(REGEX REPLACE ".* VERSION ([0-9.]+).*" "\\1" _version "${_project}")
foreach(file "${OUT_DIR}/bin/voskar-pack" "${OUT_DIR}/lib/voskar/launcher-gui.exe"
             "${OUT_DIR}/lib/voskar/launcher-console.exe" "${OUT_DIR}/share/voskar/defaults.conf"
             "${OUT_DIR}/include/voskar/app.h")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "install.cmake: ${file} is missing (run make first)")
  endif()
endforeach()
file(INSTALL "${OUT_DIR}/bin/voskar-pack" DESTINATION "${PREFIX}/bin" USE_SOURCE_PERMISSIONS)
file(INSTALL "${OUT_DIR}/lib/voskar/launcher-gui.exe" "${OUT_DIR}/lib/voskar/launcher-console.exe"
     DESTINATION "${PREFIX}/lib/voskar")
file(INSTALL "${OUT_DIR}/share/voskar" DESTINATION "${PREFIX}/share")
file(INSTALL "${OUT_DIR}/include/voskar" DESTINATION "${PREFIX}/include")
file(INSTALL "${SOURCE_DIR}/cmake/VoskarOnefileConfig.cmake" "${SOURCE_DIR}/cmake/VoskarAddPackedExecutable.cmake"
     "${SOURCE_DIR}/cmake/VoskarPackedInputs.cmake" "${SOURCE_DIR}/cmake/voskar-wine-pack"
     "${SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake" DESTINATION "${PREFIX}/lib/cmake/VoskarOnefile")
file(INSTALL "${SOURCE_DIR}/LICENSE" "${SOURCE_DIR}/THIRD-PARTY-NOTICES.txt"
     DESTINATION "${PREFIX}/share/doc/voskar-onefile")
include("${CMAKE_CURRENT_LIST_DIR}/user_docs.cmake")
list(TRANSFORM VOSKAR_USER_DOCS PREPEND "${SOURCE_DIR}/docs/" OUTPUT_VARIABLE _docs)
file(INSTALL ${_docs} DESTINATION "${PREFIX}/share/doc/voskar-onefile")
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${PREFIX}/lib/cmake/VoskarOnefile/VoskarOnefileConfigVersion.cmake"
  VERSION "${_version}" COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
