# Native configuration: voskar-pack (packer/) and its host tests (tests/host/).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
find_package(Threads REQUIRED)

set(VOSKAR_WIN_BUILD_DIR "" CACHE PATH
    "build directory of the win configuration whose tests run in the same ctest")

add_compile_options(-Wall -Wextra)
# The product's own code (the rules, the packer and voskar-pack) is written
# with named casts only and builds without a warning: a new one fails the
# build. Tests keep their own style.
set(VOSKAR_PRODUCT_WARNINGS -Wold-style-cast -Werror)

# The rules shared with the launcher, from the very sources the launcher kit
# is built from; every file of rules/ is compiled here, where <windows.h>
# does not exist (cmake/rules.cmake).
include(cmake/rules.cmake)
voskar_rules_library(voskar_rules EVERY_HEADER)
target_link_libraries(voskar_rules PUBLIC PkgConfig::ZSTD)
target_compile_options(voskar_rules PRIVATE ${VOSKAR_PRODUCT_WARNINGS})

# Everything in packer/ but main.cpp is the library that host tests link;
# of the files by system (*_windows.cpp, *_posix.cpp) only the POSIX ones.
file(GLOB_RECURSE VOSKAR_PACK_LIB_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/packer/*.cpp")
list(FILTER VOSKAR_PACK_LIB_SOURCES EXCLUDE REGEX "/packer/main\\.cpp$")
list(FILTER VOSKAR_PACK_LIB_SOURCES EXCLUDE REGEX "_windows\\.cpp$")
set(VOSKAR_PACK_MAIN "${CMAKE_SOURCE_DIR}/packer/main.cpp")

add_library(voskar_pack_lib STATIC ${VOSKAR_PACK_LIB_SOURCES})
target_compile_options(voskar_pack_lib PRIVATE ${VOSKAR_PRODUCT_WARNINGS})
# The identity of the launcher images this voskar-pack completes.
include(cmake/kit_identity.cmake)
include(cmake/licence_text.cmake)
target_include_directories(voskar_pack_lib PUBLIC "${CMAKE_SOURCE_DIR}" "${VOSKAR_GENERATED_DIR}")
target_link_libraries(voskar_pack_lib PUBLIC voskar_rules PkgConfig::ZSTD PkgConfig::ZLIB Threads::Threads)
target_compile_definitions(voskar_pack_lib PUBLIC VOSKAR_VERSION="${PROJECT_VERSION}")

add_executable(voskar-pack "${VOSKAR_PACK_MAIN}")
target_link_libraries(voskar-pack PRIVATE voskar_pack_lib)
target_compile_options(voskar-pack PRIVATE ${VOSKAR_PRODUCT_WARNINGS})
# Built straight into out/bin: the tool finds its kit at <its dir>/../lib/voskar.
set_target_properties(voskar-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VOSKAR_BIN_DIR}")

# Preloaded into voskar-pack by a host test: packing starts no other program.
add_library(voskar_program_start_guard MODULE "${CMAKE_SOURCE_DIR}/tests/host/program_start_guard.c")

file(GLOB VOSKAR_HOST_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/host/*.cpp")
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(voskar_host_tests ${VOSKAR_HOST_TEST_SOURCES})
target_link_libraries(voskar_host_tests PRIVATE voskar_pack_lib voskar_rules GTest::gtest GTest::gtest_main)
# Test code is compiled once and run a few times: no optimisation, no debug
# information (appended after the build type's flags, so these win).
target_compile_options(voskar_host_tests PRIVATE -O0 -g0)
target_compile_definitions(voskar_host_tests PRIVATE
  VOSKAR_TEST_TMP_DIR="${VOSKAR_OUT_DIR}/host/test-tmp"
  VOSKAR_KIT_DIR="${VOSKAR_KIT_DIR}"
  VOSKAR_SHARE_DIR="${VOSKAR_SHARE_DIR}"
  VOSKAR_WIN_BUILD_DIR="${VOSKAR_WIN_BUILD_DIR}"
  VOSKAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  VOSKAR_READ_EXECUTABLE="${CMAKE_SOURCE_DIR}/tests/tools/read_executable.py"
  VOSKAR_SIGN_EXECUTABLE="${CMAKE_SOURCE_DIR}/tests/tools/sign-executable"
  VOSKAR_PACK_PATH="$<TARGET_FILE:voskar-pack>"
  VOSKAR_PROGRAM_START_GUARD="$<TARGET_FILE:voskar_program_start_guard>")
add_dependencies(voskar_host_tests voskar-pack voskar_program_start_guard)
gtest_discover_tests(voskar_host_tests TEST_PREFIX "host." DISCOVERY_TIMEOUT 60)

# The fuzz targets over their saved corpus (crashes found included), through
# a plain driver: `make fuzz` runs the libFuzzer build of the same targets.
include("${CMAKE_SOURCE_DIR}/tests/fuzz/targets.cmake")
foreach(target IN LISTS VOSKAR_FUZZ_TARGETS)
  add_executable(fuzz_replay_${target} ${VOSKAR_FUZZ_${target}_SOURCES} "${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp")
  target_include_directories(fuzz_replay_${target} PRIVATE "${CMAKE_SOURCE_DIR}")
  target_link_libraries(fuzz_replay_${target} PRIVATE voskar_rules PkgConfig::ZSTD)
  add_test(NAME host.fuzz_replay.${target}
           COMMAND fuzz_replay_${target} "${VOSKAR_FUZZ_CORPUS_DIR}/${target}")
endforeach()

# One ctest over both configurations: this directory's test file also reads
# the win build's, when that build exists.
if(VOSKAR_WIN_BUILD_DIR)
  set(_include "${CMAKE_BINARY_DIR}/include-win-tests.cmake")
  file(WRITE "${_include}"
    "if(EXISTS \"${VOSKAR_WIN_BUILD_DIR}/CTestTestfile.cmake\")\n"
    "  subdirs(\"${VOSKAR_WIN_BUILD_DIR}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endif()

# The Wine scripts never remove what they did not create.
add_test(NAME host.scripts.wine_prefix_keeps_what_it_did_not_make
  COMMAND "${CMAKE_SOURCE_DIR}/tests/host/wine_prefix_test.sh" "${CMAKE_SOURCE_DIR}/scripts"
          "${VOSKAR_OUT_DIR}/host/test-tmp/wine-prefix")

# The deb-src entries that apt-get source fetches Debian's sources through.
add_test(NAME host.scripts.deb_src_entries_follow_the_apt_sources
  COMMAND "${CMAKE_SOURCE_DIR}/tests/host/deb_src_entries_test.sh" "${CMAKE_SOURCE_DIR}/scripts"
          "${VOSKAR_OUT_DIR}/host/test-tmp/deb-src-entries")

# scripts/wine-run keeps the caller's display unless told not to.
add_test(NAME host.scripts.wine_run_keeps_the_display
  COMMAND "${CMAKE_SOURCE_DIR}/tests/host/wine_run_display_test.sh" "${CMAKE_SOURCE_DIR}/scripts")

# The libzstd cross build takes only the pinned source.
add_test(NAME host.scripts.zstd_source_must_match_its_pin
  COMMAND "${CMAKE_SOURCE_DIR}/tests/host/zstd_pin_test.sh" "${CMAKE_SOURCE_DIR}/scripts"
          "${VOSKAR_OUT_DIR}/host/test-tmp/zstd-pin")

# One dialect: every C/C++ source as .clang-format lays it out (make format).
add_test(NAME host.scripts.tree_is_formatted
  COMMAND "${CMAKE_SOURCE_DIR}/scripts/check-format" "${CMAKE_SOURCE_DIR}")

# Dependencies between the source folders point one way: no include circle.
add_test(NAME host.scripts.no_include_circle
  COMMAND python3 "${CMAKE_SOURCE_DIR}/scripts/include-cycles" "${CMAKE_SOURCE_DIR}")

# One rule for bodies in the product's folders: a one-line body on its
# statement's own line, braces otherwise; and the check itself names exactly
# the bodies that break it.
add_test(NAME host.scripts.bodies_are_braced_or_on_their_statements_line
  COMMAND python3 "${CMAKE_SOURCE_DIR}/scripts/unbraced-bodies" "${CMAKE_SOURCE_DIR}")
add_test(NAME host.scripts.unbraced_bodies_names_what_breaks_the_rule
  COMMAND "${CMAKE_SOURCE_DIR}/tests/host/unbraced_bodies_test.sh" "${CMAKE_SOURCE_DIR}/scripts"
          "${VOSKAR_OUT_DIR}/host/test-tmp/unbraced-bodies")

# The pages show only commands and options that voskar-pack has, and the
# command-line reference describes every option of --help.
add_test(NAME host.scripts.docs_show_only_what_voskar_pack_has
  COMMAND python3 "${CMAKE_SOURCE_DIR}/scripts/check-docs" "${CMAKE_SOURCE_DIR}" "$<TARGET_FILE:voskar-pack>")
