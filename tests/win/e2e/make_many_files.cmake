# Writes DIR/<nn>/file_<nnn>.bin: many small files, so that extraction takes
# long enough for a console event to arrive while it runs, and clean-up has
# many to remove beside a file held open.
file(REMOVE_RECURSE "${DIR}")
string(REPEAT "0123456789abcdef" 256 _block)  # 4 KiB
foreach(d RANGE 0 39)
  foreach(f RANGE 0 49)
    file(WRITE "${DIR}/${d}/file_${f}.bin" "${d}-${f}-${_block}")
  endforeach()
endforeach()
file(WRITE "${STAMP}" "")
