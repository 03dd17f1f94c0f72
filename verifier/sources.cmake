# Program code of verifile. The two builds compile differently only the
# checksum kernel, the DOS build the byte table (crc_plain.cpp), the host
# build the kernels chosen at run time by the CPU (crc_host.cpp), and how
# files are checksummed ahead of their turn (ahead.h): on DOS they are not
# (ahead_plain.cpp), on the host on worker threads (ahead_host.cpp).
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
  ${CMAKE_CURRENT_LIST_DIR}/crc_combine.cpp
)
# Each file checksummed when it is asked for, in the caller's buffer.
set(VERIFIER_AHEAD_SOURCES ${CMAKE_CURRENT_LIST_DIR}/ahead_plain.cpp)
# Files checksummed ahead on worker threads; needs Threads::Threads. The
# spans of a file are read at their positions with pread on the host
# backend's descriptors; over the layer's seek and read instead (read_at.h)
# where the layer is the in-memory stand-in or the fault shim.
set(VERIFIER_AHEAD_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ahead_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_at_host.cpp
)
set(VERIFIER_AHEAD_LAYER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ahead_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_at_layer.cpp
)
# How many 16 KB blocks one read of the host build asks for: 1 MB, for a
# file in the page cache as fast as cat reads it (bench/). The DOS build
# reads one block (crc.h).
set(VERIFIER_HOST_READ_BLOCKS 64)
# How many lines of the list the host build reads ahead of the entry it
# checks (check.cpp), so that the files they name can be checksummed while
# earlier entries are reported. Entries are reported in list order, so a
# thread that loses its core while it reads a file holds up the report of
# every file after it: a few thousand entries ahead keep the other threads
# at work meanwhile (on a machine busy with other work, 256 left them idle
# half the time). The DOS build reads none ahead.
set(VERIFIER_HOST_AHEAD 4096)

set(VERIFIER_MAIN_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sumfile.cpp
)
# What the DOS build compiles.
set(VERIFIER_SOURCES ${VERIFIER_MAIN_SOURCES} ${VERIFIER_CRC_SOURCES} ${VERIFIER_AHEAD_SOURCES})
# What the host build compiles.
set(VERIFIER_HOST_SOURCES ${VERIFIER_MAIN_SOURCES} ${VERIFIER_CRC_HOST_SOURCES}
    ${VERIFIER_AHEAD_HOST_SOURCES})
# The same with every read through the layer, for the fault programs.
set(VERIFIER_HOST_LAYER_SOURCES ${VERIFIER_MAIN_SOURCES} ${VERIFIER_CRC_HOST_SOURCES}
    ${VERIFIER_AHEAD_LAYER_SOURCES})
