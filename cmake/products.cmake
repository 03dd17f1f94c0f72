# The products, as the rows of installer/products.cpp describe them, for
# what is written from them at configure time: sets PREFIX_COUNT and, for
# each row I from 0, PREFIX_I_KEYWORD (the update keyword),
# PREFIX_I_INSTALLER (the installer's base name, "" for none) and
# PREFIX_I_LOADER (the loader batch file). A row this cannot read, or a
# name that is not plain lower-case letters, digits and "_" (what a shell
# pattern and a DOS name both take as it is), stops the configuration. The
# file is a configure dependency, so a new row is read at the next build.
function(read_products prefix)
  set(table ${PROJECT_SOURCE_DIR}/installer/products.cpp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  file(READ ${table} text)
  if(NOT text MATCHES "const product products\\[\\] = {(.*)\n};")
    message(FATAL_ERROR "read_products: no products[] table in ${table}")
  endif()
  # Rows hold no braces and no semicolons, so each is one list element.
  string(REGEX MATCHALL "{[^}]*}" rows "${CMAKE_MATCH_1}")
  set(space "[ \t\r\n]*")
  set(field "${space}\"([^\"]*)\",")
  set(row_pattern "^{${field}${field}${space}-?[0-9]+,${field}${field}${field}${field}")
  set(count 0)
  foreach(row IN LISTS rows)
    if(NOT row MATCHES "${row_pattern}")
      message(FATAL_ERROR "read_products: a row of ${table} not read: ${row}")
    endif()
    set(keyword ${CMAKE_MATCH_1})
    set(installer ${CMAKE_MATCH_3})
    set(loader ${CMAKE_MATCH_6})
    foreach(name IN ITEMS ${keyword} ${installer} ${loader})
      if(NOT name MATCHES "^[a-z0-9_]+(\\.bat)?$")
        message(FATAL_ERROR "read_products: \"${name}\" in ${table} is no plain name")
      endif()
    endforeach()
    set(${prefix}_${count}_KEYWORD ${keyword} PARENT_SCOPE)
    set(${prefix}_${count}_INSTALLER "${installer}" PARENT_SCOPE)
    set(${prefix}_${count}_LOADER ${loader} PARENT_SCOPE)
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "read_products: no rows in ${table}")
  endif()
  set(${prefix}_COUNT ${count} PARENT_SCOPE)
endfunction()
