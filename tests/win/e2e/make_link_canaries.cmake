# Makes, afresh before each test run, host links and the canaries they lead
# to (link_canary_e2e_test.cpp moves the directories holding the links into
# place: a move of a link itself would move its target):
#   DIR/canary/keep.txt, DIR/canary/keep dir/inside.txt, DIR/canary/hard.txt,
#   DIR/canary/empty dir/
#   DIR/own-run/links/                              for a run's own directory
#   DIR/sweep/onefile_99997_123456_DDDDDDDDDDD/     a dead run's directory
# each of the last two holding
#   file link   a symbolic link to DIR/canary/keep.txt
#   dir link    a symbolic link to DIR/canary/keep dir
#   empty link  a symbolic link to DIR/canary/empty dir (reached, it could be removed)
#   hard link   a hard link to DIR/canary/hard.txt
#   plain.txt, sub/plain.txt
# Removed here, on the host, since a delete from Windows would follow them.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/canary/keep dir" "${DIR}/canary/empty dir")
file(WRITE "${DIR}/canary/keep.txt" "keep me")
file(WRITE "${DIR}/canary/keep dir/inside.txt" "keep me too")
file(WRITE "${DIR}/canary/hard.txt" "keep me, hard")
foreach(_set "own-run/links" "sweep/onefile_99997_123456_DDDDDDDDDDD")
  file(MAKE_DIRECTORY "${DIR}/${_set}/sub")
  file(WRITE "${DIR}/${_set}/plain.txt" "p")
  file(WRITE "${DIR}/${_set}/sub/plain.txt" "p")
  file(CREATE_LINK "${DIR}/canary/keep.txt" "${DIR}/${_set}/file link" SYMBOLIC)
  file(CREATE_LINK "${DIR}/canary/keep dir" "${DIR}/${_set}/dir link" SYMBOLIC)
  file(CREATE_LINK "${DIR}/canary/empty dir" "${DIR}/${_set}/empty link" SYMBOLIC)
  file(CREATE_LINK "${DIR}/canary/hard.txt" "${DIR}/${_set}/hard link")
endforeach()
