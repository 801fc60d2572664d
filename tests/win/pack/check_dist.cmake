# Makes the release zip into SCRATCH and checks its layout: one top
# directory with bin/voskar-pack.exe, the two launcher images, the share
# files, the authors' header, the CMake package with the toolchain file, the
# user's pages of docs/ (not the developer's README), the licence and the
# notices, and nothing else.
execute_process(COMMAND "${CMAKE_COMMAND}" -DOUT_DIR=${OUT_DIR} -DSOURCE_DIR=${SOURCE_DIR} -DDIST_DIR=${SCRATCH}
  -P "${SOURCE_DIR}/cmake/dist.cmake" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "make dist failed")
endif()
file(GLOB zips "${SCRATCH}/voskar-onefile-*-windows-x86_64.zip")
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one zip in ${SCRATCH}, found: ${zips}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${zips}" OUTPUT_VARIABLE listing RESULT_VARIABLE status)
string(REGEX REPLACE "\\.zip$" "" top "${zips}")
get_filename_component(top "${top}" NAME)
set(expected
  doc/guide.md doc/command-line.md doc/cache.md doc/app-header.md LICENSE THIRD-PARTY-NOTICES.txt bin/voskar-pack.exe lib/voskar/launcher-console.exe lib/voskar/launcher-gui.exe
  share/voskar/defaults.conf share/voskar/icons/icon-16.png
  share/voskar/icons/icon-24.png share/voskar/icons/icon-256.png share/voskar/icons/icon-32.png
  share/voskar/icons/icon-48.png share/voskar/icons/icon-64.png include/voskar/app.h
  lib/cmake/VoskarOnefile/VoskarAddPackedExecutable.cmake lib/cmake/VoskarOnefile/VoskarOnefileConfig.cmake
  lib/cmake/VoskarOnefile/VoskarOnefileConfigVersion.cmake
  lib/cmake/VoskarOnefile/VoskarPackedInputs.cmake lib/cmake/VoskarOnefile/mingw-w64-x86_64.cmake
  lib/cmake/VoskarOnefile/voskar-wine-pack)
list(TRANSFORM expected PREPEND "${top}/")
string(STRIP "${listing}" listing)
string(REPLACE "\n" ";" found "${listing}")
list(SORT found)
list(SORT expected)
file(REMOVE_RECURSE "${SCRATCH}")
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "zip layout:\n  found    ${found}\n  expected ${expected}")
endif()
