# The fuzz targets and the sources each is built from, shared by the
# libFuzzer build (tests/fuzz/CMakeLists.txt, `make fuzz`) and the host
# build, which replays the saved corpus through a plain driver.
set(VOSKAR_FUZZ_TARGETS stream_reader record_loop container_listing template_scan command_line_split pe_reader program_resources cache_manifest file_list shown_message)

set(_root "${CMAKE_CURRENT_LIST_DIR}/../..")
cmake_path(NORMAL_PATH _root)
set(VOSKAR_FUZZ_ROOT "${_root}")
set(VOSKAR_FUZZ_CORPUS_DIR "${CMAKE_CURRENT_LIST_DIR}/corpus")

# Every target also links the rules library (voskar_rules, cmake/rules.cmake).
set(_core "${_root}/payload/payload_stream.cpp" "${_root}/tests/fuzz/fuzz_hooks.cpp")
set(VOSKAR_FUZZ_stream_reader_SOURCES ${_core} "${_root}/tests/fuzz/stream_reader_fuzz.cpp")
set(VOSKAR_FUZZ_record_loop_SOURCES ${_core} "${_root}/payload/record_reading.cpp"
    "${_root}/tests/fuzz/record_loop_fuzz.cpp")
set(VOSKAR_FUZZ_container_listing_SOURCES
    "${_root}/packer/read_back/payload_inspection.cpp" "${_root}/packer/text/utf16_text.cpp" "${_root}/packer/host/host_system.cpp" "${_root}/packer/host/host_system_posix.cpp"
    "${_root}/packer/host/path_text.cpp" "${_root}/packer/text/shown_names.cpp" "${_root}/packer/text/windows_names.cpp"
    "${_root}/tests/fuzz/fuzz_hooks.cpp" "${_root}/tests/fuzz/container_listing_fuzz.cpp")
set(VOSKAR_FUZZ_template_scan_SOURCES "${_root}/packer/inputs/template_check.cpp"
    "${_root}/packer/text/utf16_text.cpp" "${_root}/tests/fuzz/template_scan_fuzz.cpp")
set(VOSKAR_FUZZ_command_line_split_SOURCES "${_root}/tests/fuzz/command_line_split_fuzz.cpp")
set(VOSKAR_FUZZ_pe_reader_SOURCES "${_root}/packer/inputs/pe_reader.cpp" "${_root}/tests/fuzz/pe_reader_fuzz.cpp")
set(VOSKAR_FUZZ_program_resources_SOURCES
    "${_root}/packer/inputs/program_resources.cpp" "${_root}/packer/inputs/pe_reader.cpp"
    "${_root}/packer/host/host_system.cpp" "${_root}/packer/host/host_system_posix.cpp" "${_root}/packer/host/path_text.cpp"
    "${_root}/packer/text/utf16_text.cpp" "${_root}/tests/fuzz/fuzz_hooks.cpp"
    "${_root}/tests/fuzz/program_resources_fuzz.cpp")
set(VOSKAR_FUZZ_cache_manifest_SOURCES "${_root}/launcher/cache/cache_manifest.cpp" "${_root}/tests/fuzz/fuzz_hooks.cpp"
    "${_root}/tests/fuzz/cache_manifest_fuzz.cpp")
set(VOSKAR_FUZZ_file_list_SOURCES
    "${_root}/packer/inputs/file_list.cpp" "${_root}/packer/inputs/build_defaults.cpp" "${_root}/packer/host/host_system.cpp" "${_root}/packer/host/host_system_posix.cpp"
    "${_root}/packer/host/path_text.cpp" "${_root}/packer/text/utf16_text.cpp" "${_root}/packer/text/windows_names.cpp"
    "${_root}/tests/fuzz/fuzz_hooks.cpp" "${_root}/tests/fuzz/file_list_fuzz.cpp")
# The message escaping lives beside the real failure functions: this target
# links them instead of the fuzz stand-ins.
set(VOSKAR_FUZZ_shown_message_SOURCES "${_root}/packer/host/tool_failure.cpp" "${_root}/packer/host/progress_line.cpp"
    "${_root}/tests/fuzz/shown_message_fuzz.cpp")
