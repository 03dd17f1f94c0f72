# Sources of the tools that are built for DOS as well (they use only the
# platform layer and common/).
foreach(tool attrib letmeout crclist)
  include(${CMAKE_CURRENT_LIST_DIR}/${tool}/sources.cmake)
endforeach()
