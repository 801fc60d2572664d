# Makes, afresh before each test run, a directory that an extract of the
# Windows-host voskar-pack is pointed at, holding host links to a canary:
#   DIR/outside/keep.txt   the canary
#   DIR/box/sub            a symbolic link to DIR/outside where a record's
#                          directory "sub" belongs
#   DIR/box/top.txt        a symbolic link to DIR/outside/keep.txt where the
#                          record "top.txt" belongs
# Removed here, on the host, since a delete from Windows would follow them.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/outside" "${DIR}/box")
file(WRITE "${DIR}/outside/keep.txt" "keep me")
file(CREATE_LINK "${DIR}/outside" "${DIR}/box/sub" SYMBOLIC)
file(CREATE_LINK "${DIR}/outside/keep.txt" "${DIR}/box/top.txt" SYMBOLIC)
