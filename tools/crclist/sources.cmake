# Program code of crclist. It shares verifile's checksum code, compiled as
# each build compiles it for verifile (verifier/sources.cmake).
set(CRCLIST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crclist.cpp
  ${VERIFIER_CRC_SOURCES}
)
set(CRCLIST_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crclist.cpp
  ${VERIFIER_CRC_HOST_SOURCES}
)
