# pindrel_add_library(NAME SOURCES ... DEPS ...)
# One static, position-independent library per src/ folder; DEPS show the layering.
function(pindrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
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
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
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
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(NOT PINDREL_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
endfunction()
