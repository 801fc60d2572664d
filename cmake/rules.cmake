# The rules the launcher and voskar-pack share (rules/): the record format,
# the payload stream reader, the template's tokens and scanner, the random
# token, argument quoting and the list of build values. Each configuration
# builds them once, as one static library, from every file in the folder
# (voskar_rules_library); the configuration adds its own flags and links its
# own libzstd.
#
# The folder holds C++ sources and headers only, and the Linux
# configurations (host and fuzz) compile all of them, every header on its
# own as well. <windows.h> does not exist there: a Win32 call in rules/
# fails the build, so what the launcher shares with voskar-pack stays
# Windows-free by construction.

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH VOSKAR_RULES_ROOT)
set(VOSKAR_RULES_DIR "${VOSKAR_RULES_ROOT}/rules")

# Adds the static library target from rules/; with EVERY_HEADER (the Linux
# configurations) also one unit per header that includes just that header.
function(voskar_rules_library target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "EVERY_HEADER" "" "")
  file(GLOB _files CONFIGURE_DEPENDS "${VOSKAR_RULES_DIR}/*")
  set(_sources "")
  foreach(file IN LISTS _files)
    cmake_path(GET file FILENAME _name)
    if(_name MATCHES "\\.cpp$")
      list(APPEND _sources "${file}")
    elseif(_name MATCHES "\\.h$")
      if(_arg_EVERY_HEADER)
        set(_unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_headers/${_name}.cpp")
        file(CONFIGURE OUTPUT "${_unit}" CONTENT "#include \"rules/${_name}\"\n")
        list(APPEND _sources "${_unit}")
      endif()
    else()
      message(FATAL_ERROR "rules/${_name}: rules/ holds C++ sources (.cpp) and headers (.h) only, "
                          "each compiled on Linux too")
    endif()
  endforeach()
  add_library(${target} STATIC ${_sources})
  target_include_directories(${target} PUBLIC "${VOSKAR_RULES_ROOT}")
endfunction()
