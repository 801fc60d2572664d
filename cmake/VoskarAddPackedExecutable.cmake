# voskar_add_packed_executable(NAME tool MAIN tool_main [DIRS dir...] [CONSOLE]
#   [STRICT] [LIBRARIES target...] [FILES source=record...]
#   [LEVEL n] [PRODUCT name] [VERSION v] [FILE_VERSION v] [COMPANY text]
#   [COPYRIGHT text] [DESCRIPTION text] [ORIGINAL_FILENAME name]
#   [COMMENTS text] [MANIFEST file] [TEMPLATE text] [ICONS file...]
#   [OUTPUT file] [OPTIONS voskar-pack options...] [DEPENDS target-or-file...])
# packs the target MAIN, an executable (add_executable: the program runs as
# it is) or a DLL that exports run_code (add_library SHARED or MODULE), the
# files below each DIR, the file of each LIBRARIES target (under its file
# name) and each FILES source (under its record name) into <NAME>.exe in the
# current binary directory (or OUTPUT), as part of the build, and adds the
# target NAME for it. An executable MAIN lends the packed executable its
# icon, version resource and execution level unless ICONS, the version
# keywords or MANIFEST give them. LEVEL is the Zstandard level (voskar-pack's
# --level); STRICT refuses a DLL that a packed DLL imports and nothing
# provides (--strict) instead of warning about it; the other keywords are the
# voskar-pack options of the same names. voskar-pack's warnings always reach
# the build's output.
#
# The executable is packed again when any packed file differs in name, size
# or modification time (in either direction: a file restored with an older
# time counts), when a file below a DIR comes, goes or is renamed, and when
# the manifest, an icon, voskar-pack or the kit changes: a step that runs on
# every build writes a stamp of the names, sizes and times of every packed
# file (VoskarPackedInputs.cmake) and rewrites it only when it differs.
# DEPENDS names what the build makes inside a DIR (targets, or files made in
# the same directory), so that packing waits for it. A word that is not a
# keyword is refused when the build is configured, also where a list would
# take it (a misspelt CONSOL after DIRS).
#
# Included by the package configuration (VoskarOnefileConfig.cmake) and, in
# the Voskar Onefile tree itself, by cmake/windows.cmake; either sets first:
#   VoskarOnefile_PACK_COMMAND  the command that runs voskar-pack (the program,
#                               after an emulator where one runs it)
#   VoskarOnefile_PACK          the voskar-pack program file
#   VoskarOnefile_KIT_FILES     the launcher images and share files
#   VoskarOnefile_KIT_TARGETS   targets that make them (in the tree only)
include_guard(GLOBAL)
set(_voskar_packed_inputs_script "${CMAKE_CURRENT_LIST_DIR}/VoskarPackedInputs.cmake")

function(voskar_add_packed_executable)
  set(_flags CONSOLE STRICT)
  set(_values NAME MAIN LEVEL PRODUCT VERSION FILE_VERSION COMPANY COPYRIGHT DESCRIPTION ORIGINAL_FILENAME
      COMMENTS MANIFEST TEMPLATE OUTPUT)
  set(_lists DIRS ICONS OPTIONS DEPENDS LIBRARIES FILES)
  cmake_parse_arguments(PARSE_ARGV 0 arg "${_flags}" "${_values}" "${_lists}")
  set(_fail "voskar_add_packed_executable")
  if(NOT arg_NAME OR NOT arg_MAIN)
    message(FATAL_ERROR "${_fail}: NAME and MAIN are required")
  endif()
  if(NOT TARGET ${arg_MAIN})
    message(FATAL_ERROR "${_fail}: MAIN '${arg_MAIN}' is not a target")
  endif()
  get_target_property(_main_type ${arg_MAIN} TYPE)
  if(NOT _main_type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    message(FATAL_ERROR "voskar_add_packed_executable: MAIN '${arg_MAIN}' is a ${_main_type} target; give an "
                        "executable (add_executable) or a DLL (add_library SHARED or MODULE)")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${_fail}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # A list keyword takes every word up to the next keyword it knows, so a
  # misspelt keyword would become a directory, a target or a file: a word in
  # capitals that is none of these is taken for a keyword and refused. (A
  # word after DEPENDS may name a file that the build makes later, and one
  # that is neither fails the build anyway, for want of a rule.)
  string(REPLACE ";" " " _keywords "${_flags};${_values};${_lists}")
  foreach(_list DIRS ICONS LIBRARIES)
    foreach(_word IN LISTS arg_${_list})
      get_filename_component(_path "${_word}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      if(_word MATCHES "^[A-Z][A-Z0-9_]*$" AND NOT TARGET "${_word}" AND NOT EXISTS "${_path}")
        message(FATAL_ERROR "${_fail}: unknown keyword '${_word}' after ${_list} (there is no target, file or \
directory of that name); the keywords are: ${_keywords}")
      endif()
    endforeach()
  endforeach()
  foreach(_library IN LISTS arg_LIBRARIES)
    if(NOT TARGET "${_library}")
      message(FATAL_ERROR "${_fail}: LIBRARIES '${_library}' is not a target")
    endif()
  endforeach()
  foreach(_entry IN LISTS arg_FILES)
    if(NOT _entry MATCHES "^[^=]+=.+$")
      message(FATAL_ERROR "${_fail}: FILES '${_entry}' is not SOURCE=RECORD_NAME")
    endif()
  endforeach()

  set(_output "${CMAKE_CURRENT_BINARY_DIR}/${arg_NAME}.exe")
  if(arg_OUTPUT)
    get_filename_component(_output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  set(_work "${CMAKE_CURRENT_BINARY_DIR}/voskar-packed")
  # The files made when the build is generated name target files, which
  # differ by configuration where a generator has several.
  set(_config "$<$<BOOL:$<CONFIG>>:-$<CONFIG>>")
  set(_options ${arg_OPTIONS})
  if(arg_CONSOLE)
    list(APPEND _options --console)
  endif()
  if(arg_STRICT)
    list(APPEND _options --strict)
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

  # What the stamp covers, one "FILE path" or "DIR path" a line (made when
  # the build is generated, so that target files are known).
  set(_inputs "FILE $<TARGET_FILE:${arg_MAIN}>\n")
  set(_depends ${arg_MAIN} "${VoskarOnefile_PACK}" ${VoskarOnefile_KIT_FILES} ${VoskarOnefile_KIT_TARGETS})
  set(_stamp_depends ${arg_MAIN})
  set(_stamp_file_depends "")
  foreach(_depend IN LISTS arg_DEPENDS)
    list(APPEND _depends "${_depend}")
    if(TARGET "${_depend}")
      list(APPEND _stamp_depends "${_depend}")
    else()
      get_filename_component(_depend "${_depend}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
      list(APPEND _stamp_file_depends "${_depend}")
    endif()
  endforeach()
  if(DEFINED arg_MANIFEST)
    get_filename_component(_manifest "${arg_MANIFEST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _options --manifest "${_manifest}")
    list(APPEND _depends "${_manifest}")
    string(APPEND _inputs "FILE ${_manifest}\n")
  endif()
  foreach(_icon IN LISTS arg_ICONS)
    get_filename_component(_icon "${_icon}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _options --icon "${_icon}")
    list(APPEND _depends "${_icon}")
    string(APPEND _inputs "FILE ${_icon}\n")
  endforeach()

  # LIBRARIES and FILES reach voskar-pack as a file list.
  if(arg_LIBRARIES OR arg_FILES)
    set(_list "")
    foreach(_library IN LISTS arg_LIBRARIES)
      string(APPEND _list "$<TARGET_FILE:${_library}>=$<TARGET_FILE_NAME:${_library}>\n")
      string(APPEND _inputs "FILE $<TARGET_FILE:${_library}>\n")
      list(APPEND _depends ${_library})
      list(APPEND _stamp_depends ${_library})
    endforeach()
    foreach(_entry IN LISTS arg_FILES)
      string(REGEX REPLACE "=.*" "" _source "${_entry}")
      string(REGEX REPLACE "^[^=]*=" "" _record "${_entry}")
      if(NOT _source MATCHES "^\\$<")
        get_filename_component(_source "${_source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND _depends "${_source}")
      endif()
      string(APPEND _list "${_source}=${_record}\n")
      string(APPEND _inputs "FILE ${_source}\n")
    endforeach()
    set(_list_file "${_work}/${arg_NAME}${_config}.files")
    file(GENERATE OUTPUT "${_list_file}" CONTENT "${_list}")
    list(APPEND _options "--files-from=${_list_file}")
    list(APPEND _depends "${_list_file}")
  endif()

  set(_dirs "")
  foreach(_dir IN LISTS arg_DIRS)
    get_filename_component(_dir "${_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND _dirs "${_dir}")
    string(APPEND _inputs "DIR ${_dir}\n")
    if(EXISTS "${_dir}/CMakeCache.txt" OR _dir STREQUAL CMAKE_BINARY_DIR OR _dir STREQUAL CMAKE_CURRENT_BINARY_DIR)
      message(WARNING "${_fail}: DIRS '${_dir}' is a build directory: its CMakeCache.txt and the build tool's \
files would be packed too; pack targets with LIBRARIES and single files with FILES instead")
    endif()
    # The files there now: a newer one packs again to the nanosecond (the
    # stamp sees whole seconds). Files that come and go need no reconfigure:
    # the stamp sees them.
    file(GLOB_RECURSE _files "${_dir}/*")
    list(APPEND _depends ${_files})
  endforeach()

  set(_inputs_file "${_work}/${arg_NAME}${_config}.inputs")
  set(_stamp "${_work}/${arg_NAME}${_config}.stamp")
  file(GENERATE OUTPUT "${_inputs_file}" CONTENT "${_inputs}")
  # Runs on every build; BYPRODUCTS lets the build tool see that the stamp
  # kept its time, so that nothing packs when nothing changed.
  add_custom_target(${arg_NAME}_packed_inputs
    COMMAND "${CMAKE_COMMAND}" "-DINPUTS=${_inputs_file}" "-DSTAMP=${_stamp}" -P "${_voskar_packed_inputs_script}"
    BYPRODUCTS "${_stamp}"
    DEPENDS ${_stamp_file_depends}
    COMMENT "Checking the files of ${arg_NAME}.exe"
    VERBATIM)
  foreach(_depend IN LISTS _stamp_depends)
    if(TARGET "${_depend}")
      add_dependencies(${arg_NAME}_packed_inputs "${_depend}")
    endif()
  endforeach()
  list(APPEND _depends "${_stamp}" "${_inputs_file}")
  add_custom_command(OUTPUT "${_output}"
    COMMAND ${VoskarOnefile_PACK_COMMAND} -o "${_output}" ${_options} "$<TARGET_FILE:${arg_MAIN}>" ${_dirs}
    DEPENDS ${_depends}
    COMMENT "Packing ${arg_NAME}.exe"
    VERBATIM)
  add_custom_target(${arg_NAME} ALL DEPENDS "${_output}")
  add_dependencies(${arg_NAME} ${arg_NAME}_packed_inputs)
endfunction()
