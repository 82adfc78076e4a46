# cmake --install: the headers, the library and a package configuration for
# find_package(kesvesk) (component "library"); the embedded client installs
# its modules beside the library and its administration tool (component
# "client", client/CMakeLists.txt).
include(CMakePackageConfigHelpers)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/kestiv
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)
install(TARGETS kesvesk EXPORT kesveskTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT kesveskTargets NAMESPACE kesvesk::
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesvesk COMPONENT library)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/kesveskConfig.cmake.in
    ${PROJECT_BINARY_DIR}/kesveskConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesvesk)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kesveskConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kesveskConfig.cmake
    ${PROJECT_BINARY_DIR}/kesveskConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kesvesk COMPONENT library)
