# The platform layer's calls, as platform/calls.h lists them: sets VARIABLE
# to their names, after checking the list against the functions that
# platform/platform.h declares. A call added to the header and not to the
# list (or the other way round) stops the configuration here, before a
# program that wraps every call could miss it. Both files are configure
# dependencies, so an edit of either runs the check again.
function(platform_calls variable)
  set(header ${PROJECT_SOURCE_DIR}/platform/platform.h)
  set(list_file ${PROJECT_SOURCE_DIR}/platform/calls.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header} ${list_file})

  # Read whole: a line that ends in a backslash would escape the list's
  # separator.
  file(READ ${list_file} text)
  string(REGEX MATCHALL "X\\(os_[a-z_]+\\)" entries "${text}")
  string(REGEX REPLACE "X\\((os_[a-z_]+)\\)" "\\1" listed "${entries}")

  # A declaration is a line outside a comment with "os_NAME(" in it.
  file(STRINGS ${header} lines REGEX "os_[a-z_]+\\(")
  set(declared)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *//")
      continue()
    endif()
    string(REGEX MATCH "os_[a-z_]+\\(" name "${line}")
    string(REPLACE "(" "" name "${name}")
    list(APPEND declared ${name})
  endforeach()

  if(NOT listed OR NOT declared)
    message(FATAL_ERROR "platform_calls: no calls found in ${list_file} or ${header}")
  endif()
  set(unlisted ${declared})
  list(REMOVE_ITEM unlisted ${listed})
  set(undeclared ${listed})
  list(REMOVE_ITEM undeclared ${declared})
  if(unlisted OR undeclared)
    message(FATAL_ERROR "platform/calls.h and platform/platform.h disagree: "
            "declared, not listed: ${unlisted}; listed, not declared: ${undeclared}")
  endif()
  set(${variable} ${listed} PARENT_SCOPE)
endfunction()
