# What `cmake --install` puts where (GNUInstallDirs): the command, libpindrel.so with its
# public headers, a pkg-config file and an exported CMake package (pindrel::pindrel), and the
# reference components in the library's installed module folder, LIBDIR/pindrel — the folder
# ModuleFolder() (src/platform/paths.h) takes when it finds it beside libpindrel.so.
include(CMakePackageConfigHelpers)

set(PINDREL_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/pindrel)
set(PINDREL_INSTALL_COMPONENTDIR ${PINDREL_INSTALL_MODULEDIR}/components)
set(PINDREL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/pindrel)
set(PINDREL_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS pindrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS pindrel_shared EXPORT pindrelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/pindrel
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")
install(TARGETS ciphercom keydll pdcheck LIBRARY DESTINATION ${PINDREL_INSTALL_COMPONENTDIR})

# The CMake package.
install(EXPORT pindrelTargets NAMESPACE pindrel:: DESTINATION ${PINDREL_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/pindrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pindrelConfig.cmake INSTALL_DESTINATION ${PINDREL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pindrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pindrelConfig.cmake
  ${PROJECT_BINARY_DIR}/pindrelConfigVersion.cmake DESTINATION ${PINDREL_INSTALL_CMAKEDIR})

# The pkg-config file names its prefix relative to its own folder, so that it is right for
# whatever prefix the tree is installed under (cmake --install --prefix, a package).
if(IS_ABSOLUTE ${PINDREL_INSTALL_PKGCONFIGDIR})
  set(PINDREL_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH pc_to_prefix /${PINDREL_INSTALL_PKGCONFIGDIR} /)
  string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
  set(PINDREL_PC_PREFIX "\${pcfiledir}/${pc_to_prefix}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/pindrel.pc.in ${PROJECT_BINARY_DIR}/pindrel.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pindrel.pc DESTINATION ${PINDREL_INSTALL_PKGCONFIGDIR})
