# deskprep's program sources, for the host build (installer/CMakeLists.txt)
# and the DOS build (platform/dos) alike.
set(INSTALLER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_exit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/step_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/select_mode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/products.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copy_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/deploy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unpack_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compare_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader_batch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/run_log.cpp
)
# How many 1 KB blocks one read of the host build's copies and checks of
# files' contents asks for (copy_file.cpp, compare_files.cpp); the DOS
# build reads one.
set(INSTALLER_HOST_READ_BLOCKS 64)
