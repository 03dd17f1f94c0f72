# Program code of verifile. The checksum kernel is the one thing the two
# builds compile differently: the DOS build the byte table (crc_plain.cpp),
# the host build the kernels chosen at run time by the CPU (crc_host.cpp).
# crclist compiles the same checksum sources (tools/crclist/sources.cmake).

# The checksum as the DOS build compiles it.
set(VERIFIER_CRC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_plain.cpp
)
# The checksum as the host build compiles it.
set(VERIFIER_CRC_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_slice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc_clmul.cpp
)
# How many 16 KB blocks one read of the host build asks for: 1 MB, for a
# file in the page cache as fast as cat reads it (bench/). The DOS build
# reads one block (crc.h).
set(VERIFIER_HOST_READ_BLOCKS 64)

set(VERIFIER_MAIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sumfile.cpp
)
# What the DOS build compiles.
set(VERIFIER_SOURCES ${VERIFIER_MAIN_SOURCES} ${VERIFIER_CRC_SOURCES})
# What the host build compiles.
set(VERIFIER_HOST_SOURCES ${VERIFIER_MAIN_SOURCES} ${VERIFIER_CRC_HOST_SOURCES})
