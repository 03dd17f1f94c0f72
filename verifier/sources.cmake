# Program code of verifile, the same files for the host and the DOS build.
# crclist shares crc.cpp.
set(VERIFIER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sumfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crc.cpp
)
