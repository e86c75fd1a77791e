# pindrel_add_library(NAME SOURCES ... DEPS ...)
# One static, position-independent library per src/ folder; DEPS show the layering.
function(pindrel_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# pindrel_add_test(NAME SOURCES ... DEPS ...)
# A GoogleTest executable registered with CTest, run from the build folder.
function(pindrel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "PINDREL_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
    DISCOVERY_TIMEOUT 60)
endfunction()
