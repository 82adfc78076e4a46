# cmake --install: headers, the library, the client modules beside it, the
# administration tool, and a package configuration for find_package(kesvesk).
include(CMakePackageConfigHelpers)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/kestiv DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS kesvesk EXPORT kesveskTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS nuv_data nuv_engine ${NUV_COMPONENT_TARGETS}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(TARGET nuvadmin)
    install(TARGETS nuvadmin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(EXPORT kesveskTargets NAMESPACE kesvesk::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesvesk)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/kesveskConfig.cmake.in
    ${CMAKE_BINARY_DIR}/kesveskConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesvesk)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kesveskConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kesveskConfig.cmake
    ${CMAKE_BINARY_DIR}/kesveskConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesvesk)
