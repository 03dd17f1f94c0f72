# Program code of the package stub, the same files for the host and the DOS
# build. Its entry name rule is in common/, shared with mkpackage and deskprep.
set(LETMEOUT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/letmeout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zip_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inflate.cpp
)
# How many 1 KB blocks one read of the host stub's package asks for
# (zip_reader.cpp); the DOS build reads one.
set(LETMEOUT_HOST_READ_BLOCKS 64)
