# Run at build time by the packing rule of voskar_add_packed_executable:
#   cmake -DINPUTS=<list> -DSTAMP=<stamp> -P VoskarPackedInputs.cmake
# INPUTS holds one line per input, "FILE <path>" or "DIR <path>" (every file
# below it). Writes to STAMP the sorted names, sizes and modification times
# of all of them, and rewrites STAMP only when that differs from what it
# holds: a file replaced by one with an older time, a file of another size,
# one added, removed or renamed changes the stamp, and the stamp packs again;
# nothing changed leaves the stamp's own time alone, and nothing packs. Times
# are whole seconds here; the packing rule also depends on each file known
# when the build was configured, which catches a newer file to the
# nanosecond.
foreach(var INPUTS STAMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "VoskarPackedInputs.cmake: ${var} is not set")
  endif()
endforeach()
file(STRINGS "${INPUTS}" _lines)
set(_stamp "")
foreach(_line IN LISTS _lines)
  string(REGEX REPLACE "^([A-Z]+) (.*)$" "\\1" _kind "${_line}")
  string(REGEX REPLACE "^([A-Z]+) (.*)$" "\\2" _path "${_line}")
  if(_kind STREQUAL "DIR")
    if(NOT IS_DIRECTORY "${_path}")
      string(APPEND _stamp "${_path}\tno directory\n")
      continue()
    endif()
    file(GLOB_RECURSE _files LIST_DIRECTORIES false "${_path}/*")
    list(SORT _files)
  else()
    set(_files "${_path}")
  endif()
  foreach(_file IN LISTS _files)
    if(EXISTS "${_file}" AND NOT IS_DIRECTORY "${_file}")
      file(SIZE "${_file}" _size)
      file(TIMESTAMP "${_file}" _time "%s" UTC)
      string(APPEND _stamp "${_file}\t${_size}\t${_time}\n")
    else()
      string(APPEND _stamp "${_file}\tmissing\n")
    endif()
  endforeach()
endforeach()
set(_old "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" _old)
endif()
if(NOT EXISTS "${STAMP}" OR NOT _old STREQUAL _stamp)
  file(WRITE "${STAMP}" "${_stamp}")
endif()
