# Makes, afresh before each test run, host links under every work name a
# cache start of e2e_cache (payload identity ID, read from EXE with PACK's
# list command) could have had with a Wine process id alone, and the canaries
# they lead to (cache_e2e_test.cpp moves the directories holding the links
# into place: a move of a link itself would move its target):
#   DIR/canary/keep.txt, DIR/canary/keep dir/inside.txt, DIR/canary/hard.txt
#   DIR/siblings/ID.{N}            symbolic links to DIR/canary/keep dir
#   DIR/inside/probe.dll.{N}, canary.txt.{N}, cachetag.dat.{N}
#                                  symbolic links to DIR/canary/keep.txt, and
#                                  for every N below 1024 hard links to
#                                  DIR/canary/hard.txt instead
# for each process id N that Wine hands out (multiples of 4) up to 4096;
#   DIR/linked/d10                 a symbolic link to DIR/canary/keep dir where
#                                  a record directory of EXE_MANY's cache
#                                  (identity in DIR/identity-many.txt) belongs
#   DIR/nested-linked/nNN/s       for NN 10 to 14, symbolic links to
#                                  DIR/canary/keep dir where the inner
#                                  directories of EXE_NESTED's cache belong
#                                  (identity in DIR/identity-nested.txt)
#   DIR/linked-file/canary.txt     a symbolic link to DIR/canary/keep.txt where
#                                  a record of EXE's cache belongs
# Removed here, on the host, since a delete from Windows would follow them.
function(identity_of exe out)
  execute_process(COMMAND "${PACK}" list "${exe}" OUTPUT_VARIABLE _listing RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0 OR NOT _listing MATCHES "\\(payload ([0-9a-f]+)")
    message(FATAL_ERROR "no payload identity in the listing of ${exe}: ${_listing}")
  endif()
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
identity_of("${EXE}" _id)
identity_of("${EXE_MANY}" _id_many)
identity_of("${EXE_NESTED}" _id_nested)
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/canary/keep dir" "${DIR}/siblings" "${DIR}/inside" "${DIR}/linked" "${DIR}/linked-file")
file(WRITE "${DIR}/identity-many.txt" "${_id_many}")
file(WRITE "${DIR}/identity-nested.txt" "${_id_nested}")
foreach(_n RANGE 10 14)
  file(MAKE_DIRECTORY "${DIR}/nested-linked/n${_n}")
  file(CREATE_LINK "${DIR}/canary/keep dir" "${DIR}/nested-linked/n${_n}/s" SYMBOLIC)
endforeach()
file(CREATE_LINK "${DIR}/canary/keep dir" "${DIR}/linked/d10" SYMBOLIC)
file(CREATE_LINK "${DIR}/canary/keep.txt" "${DIR}/linked-file/canary.txt" SYMBOLIC)
file(WRITE "${DIR}/canary/keep.txt" "keep me")
file(WRITE "${DIR}/canary/keep dir/inside.txt" "keep me too")
file(WRITE "${DIR}/canary/hard.txt" "keep me, hard")
file(WRITE "${DIR}/identity.txt" "${_id}")
foreach(_n RANGE 0 4096 4)
  file(CREATE_LINK "${DIR}/canary/keep dir" "${DIR}/siblings/${_id}.{${_n}}" SYMBOLIC)
  foreach(_name "probe.dll" "canary.txt" "cachetag.dat")
    if(_n LESS 1024)
      file(CREATE_LINK "${DIR}/canary/hard.txt" "${DIR}/inside/${_name}.{${_n}}")
    else()
      file(CREATE_LINK "${DIR}/canary/keep.txt" "${DIR}/inside/${_name}.{${_n}}" SYMBOLIC)
    endif()
  endforeach()
endforeach()
