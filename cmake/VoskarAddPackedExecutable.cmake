# voskar_add_packed_executable(NAME tool MAIN tool_main [DIRS dir...] [CONSOLE]
#   [LEVEL n] [PRODUCT name] [VERSION v] [FILE_VERSION v] [COMPANY text]
#   [COPYRIGHT text] [DESCRIPTION text] [ORIGINAL_FILENAME name]
#   [COMMENTS text] [MANIFEST file] [TEMPLATE text] [ICONS file...]
#   [OUTPUT file] [OPTIONS voskar-pack options...] [DEPENDS target-or-file...])
# packs the target MAIN, an executable (add_executable: the program runs as
# it is) or a DLL that exports run_code (add_library SHARED or MODULE), and
# the files below each DIR into <NAME>.exe in the current binary directory
# (or OUTPUT), as part of the build, and adds the target NAME for it. An
# executable MAIN lends the packed executable its icon, version resource and
# execution level unless ICONS, the version keywords or MANIFEST give them.
# LEVEL is the Zstandard level (voskar-pack's --level); the other keywords
# are the voskar-pack options of the same names. The executable is packed
# again when MAIN, a file below a DIR (added, removed, renamed or changed),
# the manifest, an icon, voskar-pack or the kit changes. DEPENDS names what the build makes inside
# a DIR (targets, or files made in the same directory), so that packing
# waits for it.
#
# Included by the package configuration (VoskarOnefileConfig.cmake) and, in
# the Voskar Onefile tree itself, by cmake/windows.cmake; either sets first:
#   VoskarOnefile_PACK_COMMAND  the command that runs voskar-pack (the program,
#                               after an emulator where one runs it)
#   VoskarOnefile_PACK          the voskar-pack program file
#   VoskarOnefile_KIT_FILES     the launcher images and share files
#   VoskarOnefile_KIT_TARGETS   targets that make them (in the tree only)
include_guard(GLOBAL)

function(voskar_add_packed_executable)
  cmake_parse_arguments(PARSE_ARGV 0 arg "CONSOLE"
    "NAME;MAIN;LEVEL;PRODUCT;VERSION;FILE_VERSION;COMPANY;COPYRIGHT;DESCRIPTION;ORIGINAL_FILENAME;COMMENTS;MANIFEST;TEMPLATE;OUTPUT"
    "DIRS;ICONS;OPTIONS;DEPENDS")
  if(NOT arg_NAME OR NOT arg_MAIN)
    message(FATAL_ERROR "voskar_add_packed_executable: NAME and MAIN are required")
  endif()
  if(NOT TARGET ${arg_MAIN})
    message(FATAL_ERROR "voskar_add_packed_executable: MAIN '${arg_MAIN}' is not a target")
  endif()
  get_target_property(_main_type ${arg_MAIN} TYPE)
  if(NOT _main_type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    message(FATAL_ERROR "voskar_add_packed_executable: MAIN '${arg_MAIN}' is a ${_main_type} target; give an "
                        "executable (add_executable) or a DLL (add_library SHARED or MODULE)")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "voskar_add_packed_executable: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(_output "${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.exe")
  if(arg_OUTPUT)
    get_filename_component(_output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(_options ${arg_OPTIONS})
  if(arg_CONSOLE)
    list(APPEND _options --console)
  endif()
  foreach(_keyword_option LEVEL:--level PRODUCT:--product VERSION:--product-version FILE_VERSION:--file-version
                          COMPANY:--company COPYRIGHT:--copyright DESCRIPTION:--description
                          ORIGINAL_FILENAME:--original-filename COMMENTS:--comments TEMPLATE:--template)
    string(REPLACE ":" ";" _pair "${_keyword_option}")
    list(GET _pair 0 _keyword)
    list(GET _pair 1 _option)
    if(DEFINED arg_${_keyword})
      list(APPEND _options ${_option} "${arg_${_keyword}}")
    endif()
  endforeach()
  set(_depends ${arg_MAIN} "${VoskarOnefile_PACK}" ${VoskarOnefile_KIT_FILES} ${VoskarOnefile_KIT_TARGETS}
      ${arg_DEPENDS})
  if(DEFINED arg_MANIFEST)
    get_filename_component(_manifest "${arg_MANIFEST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _options --manifest "${_manifest}")
    list(APPEND _depends "${_manifest}")
  endif()
  foreach(_icon IN LISTS arg_ICONS)
    get_filename_component(_icon "${_icon}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _options --icon "${_icon}")
    list(APPEND _depends "${_icon}")
  endforeach()
  set(_dirs "")
  set(_listing "")
  foreach(_dir IN LISTS arg_DIRS)
    get_filename_component(_dir "${_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _dirs "${_dir}")
    # A file added, removed or renamed below the directory reconfigures the
    # build (CONFIGURE_DEPENDS), which rewrites the listing below; a changed
    # one re-packs by itself.
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${_dir}/*")
    list(SORT _files)
    list(APPEND _depends ${_files})
    string(APPEND _listing "${_dir}\n")
    foreach(_file IN LISTS _files)
      string(APPEND _listing "  ${_file}\n")
    endforeach()
  endforeach()
  # The listing of every DIR, rewritten only when it differs, so that its
  # time changes exactly when a file comes, goes or is renamed: a removed
  # file leaves no newer input behind, and the listing stands in for it.
  set(_listing_file "${CMAKE_CURRENT_BINARY_DIR}/voskar-packed/${arg_NAME}.listing")
  set(_old_listing "")
  if(EXISTS "${_listing_file}")
    file(READ "${_listing_file}" _old_listing)
  endif()
  if(NOT EXISTS "${_listing_file}" OR NOT _old_listing STREQUAL _listing)
    file(WRITE "${_listing_file}" "${_listing}")
  endif()
  list(APPEND _depends "${_listing_file}")
  add_custom_command(OUTPUT "${_output}"
    COMMAND ${VoskarOnefile_PACK_COMMAND} --quiet -o "${_output}" ${_options} "$<TARGET_FILE:${arg_MAIN}>" ${_dirs}
    DEPENDS ${_depends}
    COMMENT "Packing ${arg_NAME}.exe"
    VERBATIM)
  add_custom_target(${arg_NAME} ALL DEPENDS "${_output}")
endfunction()
