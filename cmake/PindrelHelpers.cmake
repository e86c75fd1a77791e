# Every target links pindrel_build_options (warnings, -Werror, sanitizers) PRIVATE.
#
# Layering: a target sees only its own headers and those of the targets it links, never the
# whole of src/. Each library exposes its headers under their src/ path ("platform/db/x.h")
# from a folder of its own in the build tree, build/layers/<target>, that holds links to them
# alone; what links to the library inherits that folder. A header of a layer that a target
# does not link is not found, so a wrong-way include fails to build.

# pindrel_expose_headers(TARGET PUBLIC|PRIVATE HEADER...)
# Makes each HEADER (a path relative to the current source folder) includable by its path
# under src/, by TARGET and, with PUBLIC, by what links to TARGET.
function(pindrel_expose_headers target scope)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header ${ARGN})
    get_filename_component(subfolder ${folder}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${root}/${subfolder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# pindrel_add_library(NAME SOURCES ... [HEADERS ...] [DEPS ...] [PRIVATE_DEPS ...])
# One static, position-independent library per layer of src/. It owns the header beside each
# of its sources (x.cpp -> x.h) and the header-only files listed under HEADERS. DEPS are the
# lower layers and libraries its own headers use (they reach whoever uses this one);
# PRIVATE_DEPS those only its sources use, such as a platform library behind the platform layer.
function(pindrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set(headers ${ARG_HEADERS})
  foreach(source ${ARG_SOURCES})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      list(APPEND headers ${header})
    endif()
  endforeach()
  pindrel_expose_headers(${name} PUBLIC ${headers})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} pindrel_build_options)
endfunction()

# pindrel_add_test(NAME SOURCES ... DEPS ...)
# A GoogleTest executable registered with CTest, run from the build folder. It is built into
# the build folder itself, beside `pindrel`, so that both find the bundled components in
# ModuleFolder()/components.
function(pindrel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main
    pindrel_build_options)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "PINDREL_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
    DISCOVERY_TIMEOUT 60)
endfunction()

# pindrel_add_component(NAME SOURCES ... DEPS ... [OUTPUT_DIR dir])
# A component library: a module named NAME.so, loaded at run time by name and never linked to
# the service, exporting only what its ABI header marks. Built into OUTPUT_DIR, by default
# PINDREL_COMPONENT_OUTPUT_DIR, the bundled component folder of the build.
function(pindrel_add_component name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    set(ARG_OUTPUT_DIR ${PINDREL_COMPONENT_OUTPUT_DIR})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} pindrel_build_options)
  if(NOT PINDREL_SANITIZE AND NOT PINDREL_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
endfunction()
