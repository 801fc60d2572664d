# Cross configuration for x86_64-w64-mingw32: the runtime kit that voskar-pack
# links packed executables from, GoogleTest, the Windows-side tests and the
# sample application.

set(VOSKAR_ZSTD_DIR "${VOSKAR_OUT_DIR}/deps/zstd-windows" CACHE PATH
    "cross-built libzstd (scripts/build-zstd-windows)")
if(NOT EXISTS "${VOSKAR_ZSTD_DIR}/lib/libzstd.a")
  message(FATAL_ERROR "no cross-built libzstd in ${VOSKAR_ZSTD_DIR}: run scripts/build-zstd-windows")
endif()
add_library(zstd_windows STATIC IMPORTED GLOBAL)
set_target_properties(zstd_windows PROPERTIES
  IMPORTED_LOCATION "${VOSKAR_ZSTD_DIR}/lib/libzstd.a"
  INTERFACE_INCLUDE_DIRECTORIES "${VOSKAR_ZSTD_DIR}/include")

# --- launcher kit -----------------------------------------------------------

set(VOSKAR_LAUNCHER_DIRS launcher payload paths diagnostics runtime)
set(VOSKAR_LAUNCHER_SOURCES "")
foreach(dir IN LISTS VOSKAR_LAUNCHER_DIRS)
  file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  list(APPEND VOSKAR_LAUNCHER_SOURCES ${_sources})
endforeach()
list(FILTER VOSKAR_LAUNCHER_SOURCES EXCLUDE REGEX "/launcher/main\\.cpp$")

# Flags of all launcher code. Definitions and the include root are part of
# the interface (tests compile against the same headers); the code generation
# flags are not, since tests use exceptions.
set(VOSKAR_LAUNCHER_DEFINITIONS UNICODE _UNICODE _WIN32_WINNT=0x0601)
set(VOSKAR_LAUNCHER_OPTIONS -O2 -fno-exceptions -fno-rtti -municode -Wall -Wextra)

add_library(voskar_launcher STATIC ${VOSKAR_LAUNCHER_SOURCES})
add_library(voskar_entry STATIC "${CMAKE_SOURCE_DIR}/launcher/main.cpp")
foreach(lib voskar_launcher voskar_entry)
  target_compile_options(${lib} PRIVATE ${VOSKAR_LAUNCHER_OPTIONS})
  target_compile_definitions(${lib} PUBLIC ${VOSKAR_LAUNCHER_DEFINITIONS})
  target_include_directories(${lib} PUBLIC "${CMAKE_SOURCE_DIR}")
  set_target_properties(${lib} PROPERTIES ARCHIVE_OUTPUT_DIRECTORY "${VOSKAR_KIT_DIR}")
endforeach()
target_link_libraries(voskar_launcher PUBLIC zstd_windows shell32)

# The cross-built libzstd beside the launcher libraries, and the build inputs.
set(VOSKAR_KIT_ZSTD "${VOSKAR_KIT_DIR}/libzstd.a")
add_custom_command(OUTPUT "${VOSKAR_KIT_ZSTD}"
  COMMAND ${CMAKE_COMMAND} -E copy "${VOSKAR_ZSTD_DIR}/lib/libzstd.a" "${VOSKAR_KIT_ZSTD}"
  DEPENDS "${VOSKAR_ZSTD_DIR}/lib/libzstd.a"
  COMMENT "Copying libzstd.a into the runtime kit")

# The build inputs voskar-pack reads from the share directory, named one by
# one: build/ also holds the script that draws the icons, and whatever else
# lands there must not reach the kit.
set(VOSKAR_BUILD_INPUTS
  defaults.conf
  application.manifest
  icons/icon-16.png
  icons/icon-24.png
  icons/icon-32.png
  icons/icon-48.png
  icons/icon-64.png
  icons/icon-256.png)
set(VOSKAR_SHARE_FILES "")
foreach(rel IN LISTS VOSKAR_BUILD_INPUTS)
  set(_dest "${VOSKAR_SHARE_DIR}/${rel}")
  add_custom_command(OUTPUT "${_dest}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/build/${rel}" "${_dest}"
    DEPENDS "${CMAKE_SOURCE_DIR}/build/${rel}")
  list(APPEND VOSKAR_SHARE_FILES "${_dest}")
endforeach()

# The header for application authors (voskar/app.h), installed with the kit
# so that applications and the samples compile against the installed copy.
set(VOSKAR_INCLUDE_DIR "${VOSKAR_OUT_DIR}/include")
file(GLOB_RECURSE _author_headers CONFIGURE_DEPENDS RELATIVE "${CMAKE_SOURCE_DIR}/include"
     "${CMAKE_SOURCE_DIR}/include/*.h")
set(VOSKAR_INCLUDE_FILES "")
foreach(rel IN LISTS _author_headers)
  set(_dest "${VOSKAR_INCLUDE_DIR}/${rel}")
  add_custom_command(OUTPUT "${_dest}"
    COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_SOURCE_DIR}/include/${rel}" "${_dest}"
    DEPENDS "${CMAKE_SOURCE_DIR}/include/${rel}")
  list(APPEND VOSKAR_INCLUDE_FILES "${_dest}")
endforeach()

add_custom_target(voskar_kit ALL DEPENDS voskar_launcher voskar_entry "${VOSKAR_KIT_ZSTD}" ${VOSKAR_SHARE_FILES}
  ${VOSKAR_INCLUDE_FILES})

# What a packed executable is made of: fixtures that are packed at build time
# depend on these files, so a change to the launcher re-packs them.
set(VOSKAR_KIT_FILES
  "$<TARGET_FILE:voskar_launcher>" "$<TARGET_FILE:voskar_entry>" "${VOSKAR_KIT_ZSTD}" ${VOSKAR_SHARE_FILES})

# --- GoogleTest, cross-built statically from Debian's sources ------------------

set(VOSKAR_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory("${VOSKAR_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
# Test code is compiled once and run a few times: without optimisation and
# debug information it builds in about half the time. Appended after the
# build type's flags, so these win.
set(VOSKAR_TEST_OPTIONS -O0 -g0)
foreach(lib gtest gtest_main gmock gmock_main)
  target_compile_options(${lib} PRIVATE ${VOSKAR_TEST_OPTIONS})
endforeach()

# --- tests and the sample application -----------------------------------------

# The sample application first: tests pack it.
add_subdirectory(examples/hello)
add_subdirectory(examples/phrasebook)
add_subdirectory(tests/win)
