# Writes the linker version script that makes cmake/exports.txt the export
# table: every listed owner (a class with all it nests, a function, an object)
# is global, everything else local. Internals nested in a listed class are
# kept out by ZNK_HIDDEN in the sources.
function(znk_write_version_script list out)
  file(STRINGS ${list} lines)
  set(patterns "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" e)
    if(e STREQUAL "" OR e MATCHES "^!")
      continue()
    endif()
    # "E" alone, or E followed by anything but a name character: its members,
    # its parameter list, its template arguments.
    foreach(kind "" "typeinfo?for?" "typeinfo?name?for?" "vtable?for?" "VTT?for?" "non-virtual?thunk?to?"
                 "virtual?thunk?to?")
      string(APPEND patterns "      ${kind}${e};\n      ${kind}${e}[!a-zA-Z0-9_]*;\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${out} CONTENT "{\n  global:\n    extern \"C++\" {\n${patterns}    };\n  local: *;\n};\n")
endfunction()
