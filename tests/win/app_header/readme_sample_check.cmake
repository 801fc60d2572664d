# The user's guide's sample main.cpp is readme_main.cpp, indented by four columns:
# the test that runs the file runs what the guide shows.
#   cmake -DGUIDE=... -DSAMPLE=... -P readme_sample_check.cmake
file(READ "${GUIDE}" _readme)
file(STRINGS "${SAMPLE}" _lines)
set(_block "")
foreach(_line IN LISTS _lines)
  if(_line STREQUAL "")
    string(APPEND _block "\n")
  else()
    string(APPEND _block "    ${_line}\n")
  endif()
endforeach()
string(FIND "${_readme}" "${_block}" _at)
if(_at EQUAL -1)
  message(FATAL_ERROR "${GUIDE} does not show ${SAMPLE} as its sample main.cpp")
endif()
