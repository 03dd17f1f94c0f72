# Program code of the package stub, the same files for the host and the DOS
# build. mkpackage shares crc32.cpp and entry_name.cpp.
set(LETMEOUT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/letmeout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc32.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp
)
