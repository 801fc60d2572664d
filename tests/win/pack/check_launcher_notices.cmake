# Reads the link maps of the launcher images (MAPS, a list) and fails when
# an image holds members of a static library that THIRD-PARTY-NOTICES.txt
# does not cover, or no longer holds one that it names: every packed
# executable carries these images, so the notices must say what is in them.
#   cmake -DMAPS="a.map;b.map" -P check_launcher_notices.cmake
# The libraries the notices cover: Voskar Onefile's own (entry, launcher, rules), libzstd, the
# mingw-w64 runtime (libmingw32, libmingwex, the msvcrt import library) and
# libgcc; and the import libraries of Windows' own DLLs, which hold nothing
# but the stubs that name those DLLs.
cmake_minimum_required(VERSION 3.25)
set(covered libvoskar_entry.a libvoskar_launcher.a libvoskar_rules.a libzstd.a libmingw32.a libmingwex.a libmsvcrt.a libgcc.a)
set(system_import_libraries libkernel32.a libuser32.a libshell32.a libadvapi32.a libgdi32.a libole32.a
    liboleaut32.a libuuid.a libcomdlg32.a libwinspool.a)
set(named_in_notices libzstd.a libmingw32.a libmingwex.a libgcc.a)
foreach(map IN LISTS MAPS)
  if(NOT EXISTS "${map}")
    message(FATAL_ERROR "no link map ${map}")
  endif()
  file(STRINGS "${map}" lines REGEX "^[^ ]+\\.a\\([^)]+\\)")
  set(found "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^([^ ]+\\.a)\\(.*" "\\1" archive "${line}")
    get_filename_component(archive "${archive}" NAME)
    list(APPEND found "${archive}")
  endforeach()
  list(REMOVE_DUPLICATES found)
  foreach(archive IN LISTS found)
    if(NOT archive IN_LIST covered AND NOT archive IN_LIST system_import_libraries)
      message(FATAL_ERROR "${map}: the launcher image now holds members of ${archive}, which "
                          "THIRD-PARTY-NOTICES.txt does not cover: add its notice there and here")
    endif()
  endforeach()
  foreach(archive IN LISTS named_in_notices)
    if(NOT archive IN_LIST found)
      message(FATAL_ERROR "${map}: the launcher image holds nothing of ${archive}, which "
                          "THIRD-PARTY-NOTICES.txt names: take it out there and here")
    endif()
  endforeach()
  message(STATUS "${map}: ${found}")
endforeach()
