# The Debian package (`make package` → pindrel_<version>_amd64.deb in the build folder): the
# installed tree under /usr, plus what only a system installation has — the example settings
# in /etc/pindrel (GBK, conffiles), the data and log folders, the systemd unit and the
# maintainer scripts that make the pindrel user. Those go in the install component "system",
# left out of a plain `cmake --install`, which therefore never writes outside its prefix.

# The example settings, written in UTF-8 here and installed in the ANSI code page.
set(PINDREL_ETC_SOURCES CONVERT.INI seal.ini)
foreach(name ${PINDREL_ETC_SOURCES})
  set(ansi ${PROJECT_BINARY_DIR}/packaging/etc/${name})
  add_custom_command(OUTPUT ${ansi}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/etc
    COMMAND iconv -f UTF-8 -t GBK -o ${ansi} ${PROJECT_SOURCE_DIR}/packaging/etc/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/etc/${name} VERBATIM)
  list(APPEND PINDREL_ETC_FILES ${ansi})
endforeach()
add_custom_target(pindrel_etc ALL DEPENDS ${PINDREL_ETC_FILES})

install(FILES ${PINDREL_ETC_FILES} DESTINATION /etc/pindrel COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/etc/pindrel.env DESTINATION /etc/pindrel
  PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT system EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/pindrel.service DESTINATION /lib/systemd/system
  COMPONENT system EXCLUDE_FROM_ALL)
foreach(dir data drives keys)
  install(DIRECTORY DESTINATION /var/lib/pindrel/${dir} COMPONENT system EXCLUDE_FROM_ALL)
endforeach()
install(DIRECTORY DESTINATION /var/log/pindrel COMPONENT system EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pindrel)
set(CPACK_PACKAGE_VENDOR "Pindrel")
set(CPACK_PACKAGE_CONTACT "Pindrel maintainers <pindrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Payment-code service of a bank's cheque and seal-verification system")
set(CPACK_PACKAGE_DESCRIPTION "The pindrel command (pindrel serve under systemd), libpindrel with its headers, and the reference component libraries.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Every component, the system one included, in one package.
set(CPACK_COMPONENTS_ALL Unspecified system)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file, so that packages of the bank's own hosts depend on libpindrel.so.0 rightly.
# CPack would warn that the components have no SONAME; they are modules loaded by path and
# belong in no shlibs file, so its developer warnings are off while it runs.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_options.cmake)
set(CPACK_DEBIAN_PACKAGE_DEPENDS passwd)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql, tdsodbc, nginx-light")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
  ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
  ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
include(CPack)
