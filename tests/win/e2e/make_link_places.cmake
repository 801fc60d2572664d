# Makes, afresh before each test run, host links in the places that the
# link-place tests start their launchers from (argument 0 is PLACE\tool.exe,
# and every template of those builds begins with {PROGRAM_DIR}), and the
# canaries they lead to, one set in each place (PLACE, below DIR):
#   PLACE/canary/keep.txt, PLACE/canary/keep dir/inside.txt, PLACE/canary/hard.txt
#   DIR/cache-root/vk              a symbolic link to its canary/keep dir
#                                  where a cache's top folder belongs
#   DIR/cache-product/vk/cacheprobe
#                                  the same where its product folder belongs
#   DIR/fixed-link/fixed           the same where a fixed per-run place belongs
#   DIR/fixed-inside/fixed/        a real directory there, holding
#       probe.dll                  a symbolic link to canary/keep.txt
#       canary.txt                 a hard link to canary/hard.txt
#       runmark.lck                a symbolic link to canary/absent.txt,
#                                  which does not exist
#   DIR/cache-mark/cm/runmark.lck  the same link where a cache's mark belongs
#   DIR/fixed-hard/fixed/canary.txt
#                                  a hard link to canary/hard.txt, alone
#   DIR/fixed-below/fixed/n10      a symbolic link to canary/keep dir where a
#                                  record's directory belongs
#   DIR/sweep-temp/temp/           a TEMP holding, as dead runs' directories
#                                  (none of their process ids is Wine's), a
#                                  symbolic link to canary/keep dir, one more
#                                  under a name the sweep renamed already, and
#                                  one to canary/keep.txt
#   DIR/cache-old/vk/cacheprobe/   a product folder holding symbolic links to
#                                  canary/keep dir as an old version renamed
#                                  for removal and as dead first starts' work
#                                  directories
#   DIR/cache-hard/cm/             a cache directory whose stamp and canary.txt
#                                  are hard links to canary/hard.txt
#   DIR/cache-existing/vk/cacheprobe
#                                  a symbolic link to canary/copies, which
#                                  holds a damaged copy of EXE_BELOW's cache
#   DIR/linked-program             a symbolic link to DIR/real-program, which
#                                  holds an empty fixed/: the program's folder
#                                  reached through a link, as a user may lay
#                                  it out (no canary: the runs go there)
# Removed here, on the host, since a delete from Windows would follow them.
function(identity_of exe out)
  execute_process(COMMAND "${PACK}" list "${exe}" OUTPUT_VARIABLE _listing RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0 OR NOT _listing MATCHES "\\(payload ([0-9a-f]+)")
    message(FATAL_ERROR "no payload identity in the listing of ${exe}: ${_listing}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
identity_of("${EXE_BELOW}" _id_below)
file(REMOVE_RECURSE "${DIR}")
foreach(_place "cache-root" "cache-product" "cache-mark" "fixed-link" "fixed-inside" "fixed-hard" "fixed-below"
        "sweep-temp" "cache-old" "cache-hard" "cache-existing")
  set(_canary "${DIR}/${_place}/canary")
  file(MAKE_DIRECTORY "${_canary}/keep dir")
  file(WRITE "${_canary}/keep.txt" "keep me")
  file(WRITE "${_canary}/keep dir/inside.txt" "keep me too")
  file(WRITE "${_canary}/hard.txt" "keep me, hard")
endforeach()
file(MAKE_DIRECTORY "${DIR}/cache-product/vk" "${DIR}/fixed-inside/fixed" "${DIR}/cache-mark/cm"
     "${DIR}/fixed-hard/fixed" "${DIR}/fixed-below/fixed" "${DIR}/sweep-temp/temp" "${DIR}/cache-old/vk/cacheprobe"
     "${DIR}/cache-hard/cm" "${DIR}/cache-existing/vk" "${DIR}/cache-existing/canary/copies/${_id_below}")
file(CREATE_LINK "${DIR}/cache-root/canary/keep dir" "${DIR}/cache-root/vk" SYMBOLIC)
file(CREATE_LINK "${DIR}/cache-product/canary/keep dir" "${DIR}/cache-product/vk/cacheprobe" SYMBOLIC)
file(CREATE_LINK "${DIR}/fixed-link/canary/keep dir" "${DIR}/fixed-link/fixed" SYMBOLIC)
file(CREATE_LINK "${DIR}/fixed-inside/canary/keep.txt" "${DIR}/fixed-inside/fixed/probe.dll" SYMBOLIC)
file(CREATE_LINK "${DIR}/fixed-inside/canary/hard.txt" "${DIR}/fixed-inside/fixed/canary.txt")
file(CREATE_LINK "${DIR}/fixed-inside/canary/absent.txt" "${DIR}/fixed-inside/fixed/runmark.lck" SYMBOLIC)
file(CREATE_LINK "${DIR}/cache-mark/canary/absent.txt" "${DIR}/cache-mark/cm/runmark.lck" SYMBOLIC)
file(CREATE_LINK "${DIR}/fixed-hard/canary/hard.txt" "${DIR}/fixed-hard/fixed/canary.txt")
file(CREATE_LINK "${DIR}/fixed-below/canary/keep dir" "${DIR}/fixed-below/fixed/n10" SYMBOLIC)
set(_temp "${DIR}/sweep-temp/temp")
file(CREATE_LINK "${DIR}/sweep-temp/canary/keep dir" "${_temp}/onefile_99997_123456_DDDDDDDDDDD" SYMBOLIC)
file(CREATE_LINK "${DIR}/sweep-temp/canary/keep dir" "${_temp}/onefile_99993_123456_EEEEEEEEEEE.{swept}" SYMBOLIC)
file(CREATE_LINK "${DIR}/sweep-temp/canary/keep.txt" "${_temp}/onefile_99989_123456_FFFFFFFFFFF" SYMBOLIC)
set(_copies "${DIR}/cache-old/vk/cacheprobe")
file(CREATE_LINK "${DIR}/cache-old/canary/keep dir" "${_copies}/0123456789abcdef0123456789abcdef.{old}" SYMBOLIC)
file(CREATE_LINK "${DIR}/cache-old/canary/keep dir" "${_copies}/0123456789abcdef0123456789abcdef.{99997_AAAAAAAAAAA}"
     SYMBOLIC)
file(CREATE_LINK "${DIR}/cache-old/canary/keep dir" "${_copies}/fedcba9876543210fedcba9876543210.{99993}" SYMBOLIC)
file(CREATE_LINK "${DIR}/cache-hard/canary/hard.txt" "${DIR}/cache-hard/cm/cachetag.dat")
file(CREATE_LINK "${DIR}/cache-hard/canary/hard.txt" "${DIR}/cache-hard/cm/canary.txt")
file(WRITE "${DIR}/cache-existing/canary/copies/${_id_below}/probe.dll" "not the packed one")
file(CREATE_LINK "${DIR}/cache-existing/canary/copies" "${DIR}/cache-existing/vk/cacheprobe" SYMBOLIC)
file(MAKE_DIRECTORY "${DIR}/real-program/fixed")
file(CREATE_LINK "${DIR}/real-program" "${DIR}/linked-program" SYMBOLIC)
