# The DM client library as an installed package, named "dmclient" after what
# it is rather than after the tool that ships it:
#   <prefix>/include/dmclient/...        public headers of every module below
#   <prefix>/lib/libdmclient_*.a         the static libraries
#   <prefix>/lib/cmake/dmclient/         find_package(dmclient CONFIG):
#                                        dmclient::dm (the driver, with all it
#                                        links), dmclient::sqldb, ...
#   <prefix>/lib/pkgconfig/dmclient.pc   the same for pkg-config
# The driver registers itself as "dm" with sqldb; applications open pools
# through sqldb::DB::open("dm", dsn).
include(CMakePackageConfigHelpers)

# In link order: each library before the ones it needs.
set(DMCLIENT_LIBRARIES
    dm
    sqlconvert_convertor2 sqlconvert_convertor sqlconvert_mysql
    dm_config dm_ha dm_sqltext dm_types dm_session dm_type_codes dm_security net dm_proto dm_errors dm_i18n
    sqldb)

set(DMCLIENT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/dmclient)
set(dmclient_pc_libs "")
foreach(lib ${DMCLIENT_LIBRARIES})
  # Generic names such as libnet.a would meet other software's in a prefix.
  set_target_properties(${lib} PROPERTIES OUTPUT_NAME dmclient_${lib})
  get_target_property(headers ${lib} ROWTALLY_PUBLIC_HEADERS)
  install(DIRECTORY ${headers}/ DESTINATION ${ROWTALLY_INSTALL_INCLUDEDIR} COMPONENT dmclient)
  string(APPEND dmclient_pc_libs " -ldmclient_${lib}")
endforeach()

install(TARGETS ${DMCLIENT_LIBRARIES} EXPORT dmclientTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dmclient)
install(EXPORT dmclientTargets NAMESPACE dmclient:: DESTINATION ${DMCLIENT_CMAKE_DIR}
        COMPONENT dmclient)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/dmclientConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/dmclientConfig.cmake
  INSTALL_DESTINATION ${DMCLIENT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/dmclientConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dmclientConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/dmclientConfigVersion.cmake
        DESTINATION ${DMCLIENT_CMAKE_DIR} COMPONENT dmclient)

# Static libraries: pkg-config users need the whole chain in Libs, and the
# dependencies as Requires (not Requires.private).
if(DM_HAVE_LIBBACKTRACE)
  string(APPEND dmclient_pc_libs " ${DM_BACKTRACE_LIBRARY}")
endif()
string(APPEND dmclient_pc_libs " -pthread")
foreach(lib ${CMAKE_DL_LIBS})
  string(APPEND dmclient_pc_libs " -l${lib}")
endforeach()
# Relative to the .pc file, so that the package works wherever
# cmake --install --prefix puts it.
file(RELATIVE_PATH dmclient_pc_prefix /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${CMAKE_CURRENT_LIST_DIR}/dmclient.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dmclient.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dmclient.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dmclient)
