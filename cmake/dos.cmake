# The DOS build: clang emits 16-bit-mode i386 code (-m16) for the tiny
# model, the linker places it at 0100h with platform/dos/dos.ld, objcopy
# makes the flat image and dosmz puts the MZ header in front of it.
#
#   add_dos_program(<target> <FILE.EXE> <source>...
#                   [OUTPUT_DIRECTORY <dir>] [STACK_SIZE <bytes>] [NO_INSTALL])
#
# builds <dir>/<FILE.EXE> (default ${CMAKE_BINARY_DIR}/dos) from the given
# program sources plus the DOS backend and runtime, and installs it into
# ${CMAKE_INSTALL_DATADIR}/deskprep/dos unless NO_INSTALL is given. The path
# of the result is the target's DOS_EXECUTABLE property. The stack is 8 KB,
# or STACK_SIZE bytes for a program that needs less room: the linker script
# sets none of its own, it places __stack_size bytes after .bss, and the
# link command defines that symbol. Sources are C++ (.cpp) or assembly (.S);
# each is compiled once per directory, however many programs use it.

include_guard(GLOBAL)

find_program(DOS_CLANG NAMES clang-14 clang REQUIRED)
find_program(DOS_LINKER NAMES ld.lld-14 ld.lld ld REQUIRED)
find_program(DOS_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy objcopy REQUIRED)

# Settings shared by the functions below; a macro, since a function called
# from another directory does not see this file's variables.
macro(_dos_settings)
  set(DOS_BACKEND_DIR ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../platform/dos)
  cmake_path(NORMAL_PATH DOS_BACKEND_DIR)
  set(DOS_LINKER_SCRIPT ${DOS_BACKEND_DIR}/dos.ld)

  set(DOS_TARGET_FLAGS
    --target=i386-pc-none-elf -m16 -march=i386 -ffreestanding -nostdlibinc
    -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector
    -ffunction-sections -fdata-sections -Os)
  set(DOS_CXX_FLAGS
    -std=c++17 -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-use-cxa-atexit -Wall -Wextra)

  include(${DOS_BACKEND_DIR}/sources.cmake)
  set(DOS_BACKEND_SOURCES ${PLATFORM_DOS_SOURCES})
endmacro()

# Compiles SOURCE for DOS (once per directory) and sets OUT_VAR to the object.
function(_dos_compile source out_var)
  _dos_settings()
  cmake_path(ABSOLUTE_PATH source NORMALIZE)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source}" NORMALIZE inside)
  if(inside)
    cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
  else()
    cmake_path(GET source FILENAME rel)
  endif()
  set(object ${CMAKE_CURRENT_BINARY_DIR}/dos-obj/${rel}.o)
  set(${out_var} ${object} PARENT_SCOPE)

  string(MAKE_C_IDENTIFIER "${rel}" key)
  get_property(done DIRECTORY PROPERTY _DOS_OBJECT_${key})
  if(done)
    return()
  endif()
  set_property(DIRECTORY PROPERTY _DOS_OBJECT_${key} TRUE)

  set(flags ${DOS_TARGET_FLAGS})
  if(source MATCHES "\\.cpp$")
    list(APPEND flags ${DOS_CXX_FLAGS})
  endif()
  cmake_path(GET object PARENT_PATH object_dir)
  file(MAKE_DIRECTORY ${object_dir})
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${DOS_CLANG} ${flags} -I${PROJECT_SOURCE_DIR} -I${PROJECT_BINARY_DIR}/generated -MD -MF ${object}.d
            -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "DOS: compiling ${rel}"
    VERBATIM)
endfunction()

function(add_dos_program target output_name)
  _dos_settings()
  cmake_parse_arguments(PARSE_ARGV 2 ARG "NO_INSTALL" "OUTPUT_DIRECTORY;STACK_SIZE" "")
  if(NOT ARG_STACK_SIZE)
    set(ARG_STACK_SIZE 0x2000)
  endif()
  set(stack_option --defsym=__stack_size=${ARG_STACK_SIZE})
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/dos)
  endif()
  set(objects)
  foreach(source IN LISTS DOS_BACKEND_SOURCES ARG_UNPARSED_ARGUMENTS)
    _dos_compile(${source} object)
    list(APPEND objects ${object})
  endforeach()
  list(REMOVE_DUPLICATES objects)

  set(stem ${CMAKE_CURRENT_BINARY_DIR}/dos-bin/${target})
  set(exe ${ARG_OUTPUT_DIRECTORY}/${output_name})
  file(MAKE_DIRECTORY ${ARG_OUTPUT_DIRECTORY} ${CMAKE_CURRENT_BINARY_DIR}/dos-bin)
  add_custom_command(
    OUTPUT ${exe}
    BYPRODUCTS ${stem}.elf ${stem}.bin ${stem}.map
    COMMAND ${DOS_LINKER} -m elf_i386 --gc-sections -T ${DOS_LINKER_SCRIPT}
            ${stack_option} -Map ${stem}.map -o ${stem}.elf ${objects}
    COMMAND ${DOS_OBJCOPY} -O binary ${stem}.elf ${stem}.bin
    COMMAND $<TARGET_FILE:dosmz> ${stem}.elf ${stem}.bin ${exe}
    DEPENDS ${objects} ${DOS_LINKER_SCRIPT} dosmz
    COMMENT "DOS: linking ${output_name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${exe})
  set_target_properties(${target} PROPERTIES DOS_EXECUTABLE ${exe})
  if(NOT ARG_NO_INSTALL)
    install(FILES ${exe} DESTINATION ${CMAKE_INSTALL_DATADIR}/deskprep/dos)
  endif()
endfunction()
