# Program code of the package stub, the same files for the host and the DOS
# build. Its entry name rule is in common/, shared with mkpackage and deskprep.
set(LETMEOUT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/letmeout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp
)
