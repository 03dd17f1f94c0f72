# Debian's build flags for the host programs, as a Debian package is built:
# dpkg-buildflags with every hardening feature (fortified library calls,
# stack protector, read-only relocations bound at start). Only the
# hardening goes in: the build type keeps its own optimisation and debug
# flags. On by default where dpkg-buildflags is found; the sanitizer builds
# turn it off, since their runtimes replace the fortified calls.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(debian_flags_default OFF)
if(DPKG_BUILDFLAGS)
  set(debian_flags_default ON)
endif()
option(DESKPREP_DEBIAN_BUILDFLAGS "Build the host programs with Debian's hardening flags"
       ${debian_flags_default})

# debian_buildflags(KIND VAR): the flags of KIND (CPPFLAGS, CXXFLAGS,
# LDFLAGS) but -g and -O..., as a list.
function(debian_buildflags kind var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O.*)$")
  set(${var} ${flags} PARENT_SCOPE)
endfunction()

if(DESKPREP_DEBIAN_BUILDFLAGS)
  if(NOT DPKG_BUILDFLAGS)
    message(FATAL_ERROR "DESKPREP_DEBIAN_BUILDFLAGS needs dpkg-buildflags (dpkg-dev)")
  endif()
  debian_buildflags(CPPFLAGS cppflags)
  debian_buildflags(CXXFLAGS cxxflags)
  debian_buildflags(LDFLAGS ldflags)
  add_compile_options(${cppflags} ${cxxflags})
  add_link_options(${ldflags})
endif()
