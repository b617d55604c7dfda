# Installs the plug-in module, the host library, chart-host and its sample,
# and the SDK a plug-in builds against: the host and runtime headers, the
# host library's import library, the formula runtime, a CMake package
# (OBV::SysFuncs, OBV::FormulaRuntime, OBV::Formula, OBV::chart-host and
# obv_add_indicator) and the guides of its readers. Components: plugin and sdk.
include(GNUInstallDirs)
install(TARGETS OBV LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/obv COMPONENT plugin
                    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT plugin)
install(TARGETS SysFuncs FormulaRuntime OBVFormula EXPORT OBVTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sdk
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sdk
        FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT sdk)
# chart-host is part of the SDK (OBV::chart-host): obv_add_indicator's check
# tests run it, so it comes with its run-time DLLs and sample.
if(TARGET chart-host)
  install(TARGETS chart-host EXPORT OBVTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT sdk)
endif()
if(OBV_MINGW_RUNTIME_DLLS)
  install(FILES ${OBV_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sdk)
endif()
# The sample that chart-host check runs over when no --bars is given, found
# from the executable: ../share/obv/ on Linux, beside it on Windows.
# Beside it, the index that check gives a plug-in reading data source 1.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample.csv DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT sdk)
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample-index.csv DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT sdk)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample.csv DESTINATION ${CMAKE_INSTALL_DATADIR}/obv
          COMPONENT sdk)
  install(FILES ${PROJECT_SOURCE_DIR}/data/sample-index.csv
          DESTINATION ${CMAKE_INSTALL_DATADIR}/obv COMPONENT sdk)
endif()
# A plug-in author has the SDK, not this tree: the guides to writing a
# plug-in and to reading check's report come with it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/writing-an-indicator.md ${PROJECT_SOURCE_DIR}/docs/check.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT sdk)
install(EXPORT OBVTargets NAMESPACE OBV:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OBV
        FILE OBVTargets.cmake COMPONENT sdk)
configure_file(${PROJECT_SOURCE_DIR}/cmake/OBVConfig.cmake.in ${PROJECT_BINARY_DIR}/OBVConfig.cmake
               COPYONLY)
# obv_add_indicator() and the files it builds every plug-in with.
install(FILES ${PROJECT_BINARY_DIR}/OBVConfig.cmake ${PROJECT_SOURCE_DIR}/cmake/OBVIndicator.cmake
              ${PROJECT_SOURCE_DIR}/plugin/Execute.map ${PROJECT_SOURCE_DIR}/plugin/DllMain.cpp
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OBV COMPONENT sdk)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OBVConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OBVConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/OBV COMPONENT sdk)
