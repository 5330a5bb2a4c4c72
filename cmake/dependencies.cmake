# Third-party dependencies. Linux: Debian's packages. Windows: FlatBuffers built from Debian's source package
# into QUILLMERE_WINDOWS_DEPS (see scripts/windows_deps), GoogleTest from Debian's sources in /usr/src,
# zlib from Debian's mingw-w64 package.

find_program(FLATC_EXECUTABLE flatc REQUIRED)

if(WIN32)
  set(QUILLMERE_WINDOWS_DEPS "$ENV{QUILLMERE_WINDOWS_DEPS}" CACHE PATH
      "Install prefix of the FlatBuffers library built for mingw-w64 (scripts/windows_deps prints it)")
  if(NOT QUILLMERE_WINDOWS_DEPS)
    file(GLOB cached_prefixes "$ENV{HOME}/.cache/quillmere/flatbuffers-*-mingw64")
    if(cached_prefixes)
      list(GET cached_prefixes 0 first_prefix)
      set(QUILLMERE_WINDOWS_DEPS "${first_prefix}" CACHE PATH "" FORCE)
    endif()
  endif()
  if(QUILLMERE_WINDOWS_DEPS)
    list(PREPEND CMAKE_FIND_ROOT_PATH "${QUILLMERE_WINDOWS_DEPS}")
    list(PREPEND CMAKE_PREFIX_PATH "${QUILLMERE_WINDOWS_DEPS}")
  endif()
endif()

find_package(FlatBuffers 2.0.8 REQUIRED CONFIG)
if(TARGET flatbuffers::flatbuffers)
  add_library(quillmere_flatbuffers ALIAS flatbuffers::flatbuffers)
elseif(TARGET flatbuffers::flatbuffers_shared)
  add_library(quillmere_flatbuffers ALIAS flatbuffers::flatbuffers_shared)
else()
  message(FATAL_ERROR "FlatBuffers was found but exports no library target")
endif()

if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)  # the executables carry zlib instead of needing zlib1.dll beside them
endif()
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

if(QUILLMERE_BUILD_TESTS)
  if(WIN32)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    # GoogleTest's own build defines the GTest:: aliases.
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

# Generates a C++ header from a FlatBuffers schema with the machine's flatc (for both targets).
# quillmere_flatc_header(<target> <schema.fbs>): the header lands in <build>/generated/<folder>/.
function(quillmere_flatc_header target schema)
  get_filename_component(schema_abs "${schema}" ABSOLUTE)
  get_filename_component(stem "${schema}" NAME_WE)
  file(RELATIVE_PATH rel_dir "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(out_dir "${PROJECT_BINARY_DIR}/generated/${rel_dir}")
  set(out "${out_dir}/${stem}_generated.h")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${out_dir}"
    COMMAND "${FLATC_EXECUTABLE}" --cpp --scoped-enums -o "${out_dir}" "${schema_abs}"
    DEPENDS "${schema_abs}"
    COMMENT "flatc ${stem}.fbs")
  target_sources(${target} PRIVATE "${out}")
endfunction()

# Embeds a text file in the program as a NUL-terminated char array.
# quillmere_embed_text(<target> <file> <symbol>): defines `extern const char <symbol>[]` in a generated source.
function(quillmere_embed_text target file symbol)
  get_filename_component(file_abs "${file}" ABSOLUTE)
  set(out "${PROJECT_BINARY_DIR}/generated/embedded_${symbol}.cc")
  add_custom_command(OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${file_abs} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
    DEPENDS "${file_abs}" "${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake"
    COMMENT "embedding ${file}")
  target_sources(${target} PRIVATE "${out}")
endfunction()
