# Cross configuration for x86_64-w64-mingw32: the runtime kit (the launcher
# images that voskar-pack completes into packed executables), GoogleTest, the
# Windows-side tests and the sample application.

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
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  # In the order of their file names, whatever sub-folder holds them, so
  # that moving a source between sub-folders leaves the images as they were.
  set(_by_name "")
  foreach(source IN LISTS _sources)
    cmake_path(GET source FILENAME _name)
    list(APPEND _by_name "${_name}|${source}")
  endforeach()
  list(SORT _by_name)
  list(TRANSFORM _by_name REPLACE "^[^|]*[|]" "")
  list(APPEND VOSKAR_LAUNCHER_SOURCES ${_by_name})
endforeach()
list(FILTER VOSKAR_LAUNCHER_SOURCES EXCLUDE REGEX "/launcher/main\\.cpp$")

# Flags of all launcher code. Definitions and the include root are part of
# the interface (tests compile against the same headers); the code generation
# flags are not, since tests use exceptions.
set(VOSKAR_LAUNCHER_DEFINITIONS UNICODE _UNICODE _WIN32_WINNT=0x0601)
# The product's own code is written with named casts only and builds
# without a warning: a new one fails the build. Tests keep their own style.
set(VOSKAR_PRODUCT_WARNINGS -Wall -Wextra -Wold-style-cast -Werror)
set(VOSKAR_LAUNCHER_OPTIONS -O2 -fno-exceptions -fno-rtti -municode ${VOSKAR_PRODUCT_WARNINGS})

# The rules shared with voskar-pack (rules/, cmake/rules.cmake), compiled
# with the launcher's flags; the launcher and voskar-pack.exe each link their
# own libzstd. The definitions stay private: voskar-pack.exe is built
# without them.
include(cmake/rules.cmake)
voskar_rules_library(voskar_rules)
target_compile_options(voskar_rules PRIVATE ${VOSKAR_LAUNCHER_OPTIONS})
target_compile_definitions(voskar_rules PRIVATE ${VOSKAR_LAUNCHER_DEFINITIONS})
target_include_directories(voskar_rules PRIVATE "${VOSKAR_ZSTD_DIR}/include")

add_library(voskar_launcher STATIC ${VOSKAR_LAUNCHER_SOURCES})
add_library(voskar_entry STATIC "${CMAKE_SOURCE_DIR}/launcher/main.cpp")
foreach(lib voskar_launcher voskar_entry)
  target_compile_options(${lib} PRIVATE ${VOSKAR_LAUNCHER_OPTIONS})
  target_compile_definitions(${lib} PUBLIC ${VOSKAR_LAUNCHER_DEFINITIONS})
  target_include_directories(${lib} PUBLIC "${CMAKE_SOURCE_DIR}")
endforeach()
target_link_libraries(voskar_launcher PUBLIC voskar_rules zstd_windows shell32 user32)
# xxHash is used header-only (rules/content_digest.cpp): its one header is
# copied into the build tree, since the cross compiler does not search the
# host's include directory.
find_file(VOSKAR_XXHASH_HEADER xxhash.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VOSKAR_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h not found: install libxxhash-dev (scripts/install-deps)")
endif()
set(VOSKAR_XXHASH_INCLUDE_DIR "${CMAKE_BINARY_DIR}/xxhash-include")
configure_file("${VOSKAR_XXHASH_HEADER}" "${VOSKAR_XXHASH_INCLUDE_DIR}/xxhash.h" COPYONLY)
target_include_directories(voskar_rules PRIVATE "${VOSKAR_XXHASH_INCLUDE_DIR}")
target_include_directories(voskar_launcher PRIVATE "${VOSKAR_XXHASH_INCLUDE_DIR}")

# The two launcher images voskar-pack completes: everything but the payload,
# the build values and the resources, linked once. The build values and the
# payload get sections of their own at the end of the image (one page apart,
# page-aligned in the file too, so that the payload is mapped, not copied).
include(cmake/kit_identity.cmake)
include(cmake/licence_text.cmake)
enable_language(ASM)
set(VOSKAR_IMAGE_LAYOUT "${CMAKE_SOURCE_DIR}/launcher/image_layout.ld")

# Links the launcher image <dir>/launcher-<variant>.exe (variant gui or
# console) as target, with the entry point of the static library entry and
# the launcher library given after dir (default voskar_launcher; the
# benchmarks link their timing build of it).
function(voskar_launcher_image target variant entry dir)
  set(_launcher voskar_launcher)
  if(ARGC GREATER 4)
    set(_launcher "${ARGV4}")
  endif()
  add_executable(${target} "${CMAKE_SOURCE_DIR}/launcher/build_value_slots.S")
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}" "${VOSKAR_GENERATED_DIR}")
  if(variant STREQUAL "gui")
    set(_subsystem -mwindows)
  else()
    set(_subsystem -mconsole)
  endif()
  # The entry point sits in an archive and the C runtime asks for it only
  # after the archives have been read: name it up front. The link map
  # (<target>.map in the binary directory) shows which archive members the
  # image holds, for the check that THIRD-PARTY-NOTICES.txt covers them.
  target_link_options(${target} PRIVATE -static -municode ${_subsystem}
    "-Wl,-Map,${CMAKE_BINARY_DIR}/${target}.map"
    -Wl,--stack,0x968000 -Wl,--no-insert-timestamp -s
    -Wl,--file-alignment,0x1000 -Wl,--section-alignment,0x1000
    "-Wl,-T,${VOSKAR_IMAGE_LAYOUT}" -Wl,--undefined=wWinMain)
  target_link_libraries(${target} PRIVATE ${entry} ${_launcher} zstd_windows shell32 user32)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "launcher-${variant}" SUFFIX ".exe"
    RUNTIME_OUTPUT_DIRECTORY "${dir}"
    LINK_DEPENDS "${VOSKAR_IMAGE_LAYOUT}")
endfunction()

set(VOSKAR_IMAGE_FILES "")
foreach(variant gui console)
  voskar_launcher_image(voskar_image_${variant} ${variant} voskar_entry "${VOSKAR_KIT_DIR}")
  list(APPEND VOSKAR_IMAGE_FILES "${VOSKAR_KIT_DIR}/launcher-${variant}.exe")
endforeach()

# The build inputs beside the kit.
# The build inputs voskar-pack reads from the share directory, named one by
# one: build/ also holds the script that draws the icons, and whatever else
# lands there must not reach the kit.
set(VOSKAR_BUILD_INPUTS
  defaults.conf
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
# A share file that an earlier tree had and this one dropped would otherwise
# stay in out/ and reach the zip, the .deb and installs.
file(GLOB_RECURSE _share_present LIST_DIRECTORIES false RELATIVE "${VOSKAR_SHARE_DIR}" "${VOSKAR_SHARE_DIR}/*")
foreach(rel IN LISTS _share_present)
  if(NOT rel IN_LIST VOSKAR_BUILD_INPUTS)
    file(REMOVE "${VOSKAR_SHARE_DIR}/${rel}")
  endif()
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

add_custom_target(voskar_kit ALL DEPENDS voskar_image_gui voskar_image_console ${VOSKAR_SHARE_FILES}
  ${VOSKAR_INCLUDE_FILES})

# What a packed executable is made of: fixtures that are packed at build time
# depend on these files, so a change to the launcher re-packs them.
set(VOSKAR_KIT_FILES ${VOSKAR_IMAGE_FILES} ${VOSKAR_SHARE_FILES})

# --- voskar-pack.exe ----------------------------------------------------------

# The packer for Windows hosts, from the same sources as on Linux, beside the
# Linux program in out/bin so that it finds the same kit and share files.
# libzstd with worker threads: the compressor runs in the same mode as on
# Linux, so both write the same bytes.
set(VOSKAR_ZSTD_MT "${VOSKAR_ZSTD_DIR}/lib/libzstd-mt.a")
if(NOT EXISTS "${VOSKAR_ZSTD_MT}")
  message(FATAL_ERROR "${VOSKAR_ZSTD_MT} not found: voskar-pack.exe needs libzstd with worker threads. "
                      "Run scripts/build-zstd-windows (or make zstd), then configure again")
endif()
# Of the files by system (*_windows.cpp, *_posix.cpp), only the Windows ones.
file(GLOB_RECURSE _pack_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/packer/*.cpp")
list(FILTER _pack_sources EXCLUDE REGEX "_posix\\.cpp$")
enable_language(RC)
add_executable(voskar_pack_windows ${_pack_sources} "${CMAKE_SOURCE_DIR}/packer/windows/voskar-pack.rc")
target_include_directories(voskar_pack_windows PRIVATE
  "${CMAKE_SOURCE_DIR}" "${VOSKAR_GENERATED_DIR}" "${VOSKAR_ZSTD_DIR}/include" "${VOSKAR_XXHASH_INCLUDE_DIR}")
target_compile_definitions(voskar_pack_windows PRIVATE VOSKAR_VERSION="${PROJECT_VERSION}"
  __USE_MINGW_ANSI_STDIO=1)
target_compile_options(voskar_pack_windows PRIVATE -O2 ${VOSKAR_PRODUCT_WARNINGS})
# zlib for the CRC of PNG chunks: Debian's libz-mingw-w64-dev.
target_link_libraries(voskar_pack_windows PRIVATE voskar_rules "${VOSKAR_ZSTD_MT}" z)
target_link_options(voskar_pack_windows PRIVATE -static)
set_source_files_properties("${CMAKE_SOURCE_DIR}/packer/windows/voskar-pack.rc" PROPERTIES
  OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/packer/windows/voskar-pack.manifest")
set_target_properties(voskar_pack_windows PROPERTIES
  OUTPUT_NAME "voskar-pack" SUFFIX ".exe" RUNTIME_OUTPUT_DIRECTORY "${VOSKAR_BIN_DIR}")

# --- GoogleTest, cross-built statically from Debian's sources ------------------

set(VOSKAR_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
add_subdirectory("${VOSKAR_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
# Test code is compiled once and run a few times: without optimisation and
# debug information GoogleTest's source builds in half the time and a test
# source in some three quarters. Appended after the build type's flags, so
# these win.
set(VOSKAR_TEST_OPTIONS -O0 -g0)
foreach(lib gtest gtest_main)
  target_compile_options(${lib} PRIVATE ${VOSKAR_TEST_OPTIONS})
endforeach()

# --- tests and the sample application -----------------------------------------

# The packing function users get from the CMake package, pointed at this
# build's voskar-pack (built by the host configuration, before this one) and
# at the kit made here, so that the samples pack with it as users do.
set(VoskarOnefile_PACK "${VOSKAR_PACK}")
set(VoskarOnefile_PACK_COMMAND "${VOSKAR_PACK}")
set(VoskarOnefile_KIT_DIR "${VOSKAR_KIT_DIR}")
set(VoskarOnefile_SHARE_DIR "${VOSKAR_SHARE_DIR}")
set(VoskarOnefile_KIT_FILES ${VOSKAR_KIT_FILES})
set(VoskarOnefile_KIT_TARGETS voskar_kit)
include(cmake/VoskarAddPackedExecutable.cmake)

# The sample application first: tests pack it.
add_subdirectory(examples/hello)
add_subdirectory(examples/phrasebook)
add_subdirectory(tests/win)
