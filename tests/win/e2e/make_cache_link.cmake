# Makes, afresh before each test run:
#   DIR/target/             a directory of someone else's
#   DIR/place/cachelink     a host symbolic link to it, where a cache build
#                           packed with --template {PROGRAM_DIR}\cachelink
#                           started as DIR/place/tool.exe puts its cache
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}/target" "${DIR}/place")
file(WRITE "${DIR}/target/theirs.txt" "keep me")
file(CREATE_LINK "../target" "${DIR}/place/cachelink" SYMBOLIC)
