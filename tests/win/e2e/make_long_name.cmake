# Writes DIR/<100 units>/<100 units>/<30 units>: one record name of 232 units,
# so that every path of the unpacked file passes 260 units below the default
# extraction directory.
file(REMOVE_RECURSE "${DIR}")
string(REPEAT "l" 100 _first)
string(REPEAT "m" 100 _second)
string(REPEAT "n" 26 _third)
file(WRITE "${DIR}/${_first}/${_second}/${_third}.txt" "a long way down")
file(WRITE "${STAMP}" "")
