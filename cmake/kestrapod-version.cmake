# The library's version is written once, in its public header; the project,
# the shared library's version and soname and the package files take it from
# there. Sets KESTRAPOD_VERSION_MAJOR, _MINOR, _PATCH and KESTRAPOD_VERSION.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../library/kestrapod.h kestrapod_version_lines
     REGEX "^#define KESTRAPOD_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+ *$")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "KESTRAPOD_VERSION_${part} +([0-9]+)" found "${kestrapod_version_lines}")
  if(NOT found)
    message(FATAL_ERROR "library/kestrapod.h defines no KESTRAPOD_VERSION_${part}")
  endif()
  set(KESTRAPOD_VERSION_${part} ${CMAKE_MATCH_1})
endforeach()
set(KESTRAPOD_VERSION ${KESTRAPOD_VERSION_MAJOR}.${KESTRAPOD_VERSION_MINOR}.${KESTRAPOD_VERSION_PATCH})
