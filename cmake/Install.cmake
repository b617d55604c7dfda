# Installs the plug-in module, the host library, chart-host and the headers a
# plug-in builds against.
include(GNUInstallDirs)
install(TARGETS OBV LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/obv
                    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS SysFuncs EXPORT OBVTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET chart-host)
  install(TARGETS chart-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(OBV_MINGW_RUNTIME_DLLS)
  install(FILES ${OBV_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The sample that chart-host check runs over when no --bars is given, found
# from the executable: ../share/obv/ on Linux, beside it on Windows.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample.csv DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample.csv DESTINATION ${CMAKE_INSTALL_DATADIR}/obv)
endif()
install(EXPORT OBVTargets NAMESPACE OBV:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OBV
        FILE OBVConfig.cmake)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OBVConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OBVConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OBV)
