# Program code of crclist, the same files for the host and the DOS build. It
# shares verifile's checksum code.
set(CRCLIST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crclist.cpp
  ${PROJECT_SOURCE_DIR}/verifier/crc.cpp
)
