# What an install puts around the programs, and the Debian package made of
# an install (cpack -G DEB in the build directory).
#
#   bin/                      deskprep verifile crclist mkpackage mkdisk mkcrcfile
#   libexec/deskprep/         command attrib.exe letmeout (the host build's DOS model)
#   share/deskprep/dos/       the DOS programs
#   share/man/man1/           a manual page for every program in bin/
#   share/doc/deskprep/       README.md.gz, changelog.Debian.gz, copyright
#   share/lintian/overrides/  what lintian need not say of this package
#   share/bash-completion/completions/
#                             bash completion, under the name of every
#                             program in bin/

# Manual pages, compressed as Debian keeps them. Each page carries its date
# and the project's version in its .TH line as written, so that it reads
# the same rendered from the source tree; the packaging tests check that
# the version there is this project's.
set(DESKPREP_MAN_PAGES deskprep verifile crclist mkpackage mkdisk mkcrcfile)
set(man_outputs)
foreach(page IN LISTS DESKPREP_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
  set(page_file ${PROJECT_BINARY_DIR}/man/${page}.1)
  configure_file(${source} ${page_file} COPYONLY)
  add_custom_command(
    OUTPUT ${page_file}.gz
    COMMAND gzip -9 -n -c ${page_file} > ${page_file}.gz
    DEPENDS ${page_file}
    COMMENT "Compressing the manual page ${page}(1)"
    VERBATIM)
  list(APPEND man_outputs ${page_file}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The documents as Debian keeps them: compressed, but for the copyright
# file, which is in Debian's machine-readable format (the licence is
# LICENSE's text), and the package's changelog.
set(DESKPREP_PACKAGE_MAINTAINER "Lumarc Lighting <software@lumarc.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(DESKPREP_DEBIAN_RELEASE 1)
set(DESKPREP_DEBIAN_VERSION ${PROJECT_VERSION}-${DESKPREP_DEBIAN_RELEASE})
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(STRIP "${licence}" licence)
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(DESKPREP_LICENSE_TEXT " ${licence}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/doc/copyright
               @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
               ${PROJECT_BINARY_DIR}/doc/changelog.Debian @ONLY)
set(doc_outputs)
foreach(document ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/doc/changelog.Debian)
  get_filename_component(name ${document} NAME)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/doc/${name}.gz
    COMMAND gzip -9 -n -c ${document} > ${PROJECT_BINARY_DIR}/doc/${name}.gz
    DEPENDS ${document}
    VERBATIM)
  list(APPEND doc_outputs ${PROJECT_BINARY_DIR}/doc/${name}.gz)
endforeach()
add_custom_target(documents ALL DEPENDS ${doc_outputs})
install(FILES ${doc_outputs} ${PROJECT_BINARY_DIR}/doc/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME deskprep)

# One completion script for every program in bin/, installed under each
# one's name: bash loads a command's completion by the command's name. The
# words it offers for a product are the installer's table's.
include(${PROJECT_SOURCE_DIR}/cmake/products.cmake)
read_products(COMPLETION_PRODUCT)
set(DESKPREP_KEYWORDS)
set(DESKPREP_INSTALLERS)
math(EXPR last "${COMPLETION_PRODUCT_COUNT} - 1")
foreach(i RANGE ${last})
  list(APPEND DESKPREP_KEYWORDS ${COMPLETION_PRODUCT_${i}_KEYWORD})
  list(APPEND DESKPREP_INSTALLERS ${COMPLETION_PRODUCT_${i}_INSTALLER})
endforeach()
list(JOIN DESKPREP_KEYWORDS " " DESKPREP_KEYWORDS)
list(JOIN DESKPREP_INSTALLERS " " DESKPREP_INSTALLERS)
configure_file(${PROJECT_SOURCE_DIR}/completion/deskprep.bash.in
               ${PROJECT_BINARY_DIR}/completion/deskprep.bash @ONLY)
foreach(command deskprep verifile crclist mkpackage mkdisk mkcrcfile)
  install(FILES ${PROJECT_BINARY_DIR}/completion/deskprep.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME ${command})
endforeach()

# After every program is installed: the compilers' notes (.comment) go from
# each ELF program, as Debian's packaging tools take them out.
install(CODE "set(deskprep_objcopy \"${CMAKE_OBJCOPY}\")")
install(CODE [[
  file(GLOB programs "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/*"
                     "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/libexec/deskprep/*")
  foreach(program IN LISTS programs)
    file(READ ${program} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND "${deskprep_objcopy}" --remove-section=.comment ${program}
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
]])

# The Debian package: the installed tree under /usr. Its library
# dependencies are found by dpkg-shlibdeps; mkdisk runs mtools.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deskprep)
set(CPACK_PACKAGE_VENDOR "Lumarc Lighting")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DESKPREP_DEBIAN_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "installer and checksum verifier for Lumarc Lighting's DOS Operating Software")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "deskprep installs and configures Lumarc Lighting's PC Operating Software on\n"
    "MS-DOS machines (Vortex, Vortex+, Aurora Deck and the generic OS), and\n"
    "verifile checks installed files against their checksum list. Both come as\n"
    "DOS programs for installation disks and as Linux programs that model DOS\n"
    "drives on directories. The tools around them make product packages\n"
    "(mkpackage), their checksum lists (mkcrcfile, crclist) and 1.44 MB\n"
    "installation floppy images (mkdisk).")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DESKPREP_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "mtools")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dosbox")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
