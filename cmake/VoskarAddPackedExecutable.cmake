# voskar_add_packed_executable(NAME tool MAIN tool_main [DIRS dir...] [CONSOLE]
#   [PRODUCT name] [VERSION v] [FILE_VERSION v] [TEMPLATE text] [ICONS file...]
#   [OUTPUT file] [OPTIONS voskar-pack options...] [DEPENDS target-or-file...])
# packs the DLL target MAIN (which exports run_code) and the files below each
# DIR into <NAME>.exe in the current binary directory (or OUTPUT), as part of
# the build, and adds the target NAME for it. The executable is packed again
# when MAIN, a file below a DIR (added, removed or changed), voskar-pack or the
# kit changes. DEPENDS names what the build makes inside a DIR (targets, or
# files made in the same directory), so that packing waits for it.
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
  cmake_parse_arguments(PARSE_ARGV 0 arg "CONSOLE" "NAME;MAIN;PRODUCT;VERSION;FILE_VERSION;TEMPLATE;OUTPUT"
                        "DIRS;ICONS;OPTIONS;DEPENDS")
  if(NOT arg_NAME OR NOT arg_MAIN)
    message(FATAL_ERROR "voskar_add_packed_executable: NAME and MAIN are required")
  endif()
  if(NOT TARGET ${arg_MAIN})
    message(FATAL_ERROR "voskar_add_packed_executable: MAIN '${arg_MAIN}' is not a target")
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
  if(DEFINED arg_PRODUCT)
    list(APPEND _options --product "${arg_PRODUCT}")
  endif()
  if(DEFINED arg_VERSION)
    list(APPEND _options --product-version "${arg_VERSION}")
  endif()
  if(DEFINED arg_FILE_VERSION)
    list(APPEND _options --file-version "${arg_FILE_VERSION}")
  endif()
  if(DEFINED arg_TEMPLATE)
    list(APPEND _options --template "${arg_TEMPLATE}")
  endif()
  set(_depends ${arg_MAIN} "${VoskarOnefile_PACK}" ${VoskarOnefile_KIT_FILES} ${VoskarOnefile_KIT_TARGETS}
      ${arg_DEPENDS})
  foreach(_icon IN LISTS arg_ICONS)
    get_filename_component(_icon "${_icon}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _options --icon "${_icon}")
    list(APPEND _depends "${_icon}")
  endforeach()
  set(_dirs "")
  foreach(_dir IN LISTS arg_DIRS)
    get_filename_component(_dir "${_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _dirs "${_dir}")
    # A file added or removed below the directory reconfigures the build
    # (CONFIGURE_DEPENDS); a changed one re-packs.
    file(GLOB_RECURSE _files CONFIGURE_DEPENDS "${_dir}/*")
    list(APPEND _depends ${_files})
  endforeach()
  add_custom_command(OUTPUT "${_output}"
    COMMAND ${VoskarOnefile_PACK_COMMAND} --quiet -o "${_output}" ${_options} "$<TARGET_FILE:${arg_MAIN}>" ${_dirs}
    DEPENDS ${_depends}
    COMMENT "Packing ${arg_NAME}.exe"
    VERBATIM)
  add_custom_target(${arg_NAME} ALL DEPENDS "${_output}")
endfunction()
