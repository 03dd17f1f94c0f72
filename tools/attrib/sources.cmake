# Program code of attrib, the same files for the host and the DOS build.
set(ATTRIB_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/attrib.cpp
)
