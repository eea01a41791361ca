# Helpers that declare every target of the tree the same way.

include(GenerateExportHeader)

# Warnings for our own code only; outside headers come in as SYSTEM includes.
function(velkad_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

if(VELKAD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# The layer record: every target of our own with its source files, the folder
# it is declared in and the targets it links. scripts/check_layers.py reads the
# record written at the end of the configuration and checks the include lines
# of every file against it and against the README's layer table.
function(velkad_record_layer name sources deps)
  set(files)
  foreach(src ${sources})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    file(RELATIVE_PATH inbuild ${PROJECT_BINARY_DIR} ${abs})
    if(NOT rel MATCHES "^\\.\\." AND inbuild MATCHES "^\\.\\.")
      list(APPEND files "\"${rel}\"")
    endif()
  endforeach()
  set(links)
  foreach(dep ${deps})
    if(dep AND NOT dep MATCHES "::")
      # The object library of a shared library stands for the library.
      string(REGEX REPLACE "_objects$" "" dep ${dep})
      list(APPEND links "\"${dep}\"")
    endif()
  endforeach()
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(JOIN files ", " files)
  list(JOIN links ", " links)
  set_property(GLOBAL APPEND PROPERTY VELKAD_LAYER_RECORD
    "\"${name}\": {\"dir\": \"${dir}\", \"links\": [${links}], \"files\": [${files}]}")
endfunction()

# Writes the layer record to <build>/velkad_layers.json.
function(velkad_write_layer_record)
  get_property(entries GLOBAL PROPERTY VELKAD_LAYER_RECORD)
  list(JOIN entries ",\n  " body)
  file(WRITE ${PROJECT_BINARY_DIR}/velkad_layers.json "{\n  ${body}\n}\n")
endfunction()

# velkad_add_library(<name> [STATIC|SHARED|OBJECT]
#                    SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...]
#                    [INCLUDE_DIRS ...] [DEFINITIONS ...])
# Declares one library target with its public and private dependencies.
function(velkad_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED;OBJECT" ""
                        "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;INCLUDE_DIRS;DEFINITIONS" ${ARGN})
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  elseif(ARG_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  if(ARG_INCLUDE_DIRS)
    target_include_directories(${name} PUBLIC ${ARG_INCLUDE_DIRS})
  endif()
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  velkad_set_warnings(${name})
  string(REGEX REPLACE "_objects$" "" layer ${name})
  velkad_record_layer(${layer} "${ARG_SOURCES}" "${ARG_PUBLIC_DEPS};${ARG_PRIVATE_DEPS}")
endfunction()

# velkad_add_shared_library(<name> BASE_NAME <MACRO_BASE> EXPORT_HEADER <include path>
#                           SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [INCLUDE_DIRS ...])
# A shared library that exports only what its headers mark with
# <MACRO_BASE>_EXPORT (hidden visibility, inline functions hidden too). The
# export header is generated into the build tree as <include path>. The code
# is compiled once, as the OBJECT library <name>_objects: the .so is linked
# from it, and the library's own tests link it too so that they can reach
# internals. Everything else links <name>.
function(velkad_add_shared_library name)
  cmake_parse_arguments(ARG "" "BASE_NAME;EXPORT_HEADER"
                        "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;INCLUDE_DIRS" ${ARGN})
  set(export_dir ${CMAKE_CURRENT_BINARY_DIR}/export)
  velkad_add_library(${name}_objects OBJECT
    SOURCES ${ARG_SOURCES}
    PUBLIC_DEPS ${ARG_PUBLIC_DEPS}
    PRIVATE_DEPS ${ARG_PRIVATE_DEPS}
    INCLUDE_DIRS ${ARG_INCLUDE_DIRS} $<BUILD_INTERFACE:${export_dir}>
    DEFINITIONS ${ARG_BASE_NAME}_BUILDING)
  set_target_properties(${name}_objects PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    DEFINE_SYMBOL ${ARG_BASE_NAME}_BUILDING)
  generate_export_header(${name}_objects
    BASE_NAME ${ARG_BASE_NAME}
    EXPORT_FILE_NAME ${export_dir}/${ARG_EXPORT_HEADER})

  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${name}_objects)
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
  target_include_directories(${name} PUBLIC ${ARG_INCLUDE_DIRS} $<BUILD_INTERFACE:${export_dir}>)
endfunction()

# velkad_add_test(<name> SOURCES ... [DEPS ...])
# One GoogleTest executable per library; its cases are discovered by CTest.
# Qt code runs on the offscreen platform so no display is needed.
function(velkad_add_test name)
  if(NOT VELKAD_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE velkad_testsupport ${ARG_DEPS})
  velkad_set_warnings(${name})
  velkad_record_layer(${name} "${ARG_SOURCES}" "velkad_testsupport;${ARG_DEPS}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELKAD_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
               TIMEOUT 300)
endfunction()

# velkad_add_benchmark(<name> SOURCES ... [DEPS ...])
function(velkad_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
  velkad_set_warnings(${name})
  velkad_record_layer(${name} "${ARG_SOURCES}" "${ARG_DEPS}")
endfunction()
