# The DOS backend of the platform layer with its start-up code and runtime:
# part of every DOS program (cmake/dos.cmake links them into each).
set(PLATFORM_DOS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/crt0.S
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exec.S
  ${CMAKE_CURRENT_LIST_DIR}/runtime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dirs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/find.cpp
  ${CMAKE_CURRENT_LIST_DIR}/command.cpp
)
