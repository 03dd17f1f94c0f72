# The host backend of the platform layer, for its library here
# (platform/host/CMakeLists.txt) and for the builds that compile it once
# more: the fault programs (tests/faults) and the fuzz targets (fuzz/).
set(PLATFORM_HOST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/syscalls.cpp
)
