# Program code of the package stub, the same files for the host and the DOS
set(LETMEOUT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/letmeout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry_name.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp
)
