# The project's version: this is the one place where it is set. The top
# project takes it for project(), the fuzz project (which also builds on its
# own) for the same generated header, so that every --version agrees.
set(DESKPREP_VERSION 1.0)

# Writes generated/deskprep/version.h in the build tree and puts it on the
# include path of the calling directory.
function(deskprep_version_header)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.h.in
                 ${CMAKE_BINARY_DIR}/generated/deskprep/version.h @ONLY)
  include_directories(${CMAKE_BINARY_DIR}/generated)
endfunction()
