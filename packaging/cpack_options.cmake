# Read by cpack while it builds the package (CPACK_PROJECT_CONFIG_FILE).
set(CMAKE_SUPPRESS_DEVELOPER_WARNINGS ON)
