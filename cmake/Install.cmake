# Installs the plug-in module, the host library, chart-host and its sample,
# and the SDK a plug-in builds against: the host and runtime headers, the
# host library's import library, the formula runtime and a CMake package
# (OBV::SysFuncs, OBV::FormulaRuntime). Components: plugin, tools, sdk.
include(GNUInstallDirs)
install(TARGETS OBV LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/obv COMPONENT plugin
                    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT plugin)
install(TARGETS SysFuncs FormulaRuntime EXPORT OBVTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sdk
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT sdk)
if(TARGET chart-host)
  install(TARGETS chart-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(OBV_MINGW_RUNTIME_DLLS)
  install(FILES ${OBV_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
# The sample that chart-host check runs over when no --bars is given, found
# from the executable: ../share/obv/ on Linux, beside it on Windows.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample.csv DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT tools)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample.csv DESTINATION ${CMAKE_INSTALL_DATADIR}/obv
          COMPONENT tools)
endif()
install(EXPORT OBVTargets NAMESPACE OBV:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OBV
        FILE OBVConfig.cmake COMPONENT sdk)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OBVConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OBVConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OBV COMPONENT sdk)
