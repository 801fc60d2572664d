# Makes, afresh before each test run:
#   DIR/outside.txt
#   DIR/run/runmark.lck   a host symbolic link to DIR/outside.txt
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/run")
file(WRITE "${DIR}/outside.txt" "keep me")
file(CREATE_LINK "../outside.txt" "${DIR}/run/runmark.lck" SYMBOLIC)
