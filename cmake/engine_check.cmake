# The storage engines stay inside the record store: no source of the
# program outside src/records/ (the other layers of src/, and tools/) names
# SQLite's or libpq's header, types or calls, or holds SQL text of the
# store's tables. Run as: cmake -DROOT=<tree> -P engine_check.cmake; fails
# with the places found.
file(GLOB_RECURSE sources ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
set(found "")
foreach(f ${sources})
  file(RELATIVE_PATH rel ${ROOT} ${f})
  if(rel MATCHES "^src/records/")
    continue()
  endif()
  file(STRINGS ${f} lines REGEX "sqlite3|libpq-fe\\.h|PGconn|PGresult|[^A-Za-z_]PQ[a-z]|sqlite_master|sqlite_schema|PRAGMA |FROM records|INTO records")
  foreach(l IN LISTS lines)
    string(STRIP "${l}" l)
    list(APPEND found "${rel}: ${l}")
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" text)
  message(FATAL_ERROR "storage engine outside the record store:\n${text}")
endif()
