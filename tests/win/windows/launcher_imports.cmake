# The launcher images import kernel32 and the C runtime only: what else they
# call (user32 for windows and the report box, shell32) they load when they
# need it, so a start that needs none of it pays for none of it.
#   cmake -DOBJDUMP=... -DIMAGES=a.exe;b.exe -P launcher_imports.cmake
foreach(image IN LISTS IMAGES)
  execute_process(COMMAND "${OBJDUMP}" -p "${image}" OUTPUT_VARIABLE _dump RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot read ${image}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" _names "${_dump}")
  if(NOT _names STREQUAL "DLL Name: KERNEL32.dll;DLL Name: msvcrt.dll")
    message(FATAL_ERROR "${image} imports: ${_names}")
  endif()
endforeach()
