# Maps drive LETTER: of the Wine prefix (PREFIX) to the empty directory DIR
# (MODE map), or takes that mapping away again (MODE unmap), so that a test
# can work right below a drive's root. A drive of that letter that leads
# elsewhere is left as it is (the test then finds its directory missing
# and skips).
# The prefix the tests run in: WINEPREFIX where the run sets it.
if(DEFINED ENV{WINEPREFIX})
  set(PREFIX "$ENV{WINEPREFIX}")
endif()
set(_drive "${PREFIX}/dosdevices/${LETTER}:")
if(MODE STREQUAL "map")
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  if(NOT EXISTS "${_drive}" AND NOT IS_SYMLINK "${_drive}")
    file(CREATE_LINK "${DIR}" "${_drive}" SYMBOLIC)
  endif()
elseif(IS_SYMLINK "${_drive}")
  file(READ_SYMLINK "${_drive}" _target)
  if(_target STREQUAL "${DIR}")
    file(REMOVE "${_drive}")
  endif()
endif()
