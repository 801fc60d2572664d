# Makes, afresh before each test run (the test deletes part of it):
#   DIR/Outside Target/precious.txt
#   DIR/tree/beside.txt
#   DIR/tree/outside link   a host symbolic link to DIR/Outside Target
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/Outside Target" "${DIR}/tree")
file(WRITE "${DIR}/Outside Target/precious.txt" "keep me")
file(WRITE "${DIR}/tree/beside.txt" "b")
file(CREATE_LINK "../Outside Target" "${DIR}/tree/outside link" SYMBOLIC)
# A run directory's name that is a host symbolic link to the same outside
# directory, for the claimed removal: DIR/claimed/onefile_link.
file(MAKE_DIRECTORY "${DIR}/claimed")
file(CREATE_LINK "../Outside Target" "${DIR}/claimed/onefile_link" SYMBOLIC)
