# Installs the plug-in module, the host library, chart-host and its sample,
# and the SDK a plug-in builds against: the host and runtime headers, the
# host library's import library, the formula runtime, a CMake package
# (OBV::SysFuncs, OBV::FormulaRuntime, OBV::Formula, OBV::chart-host and
# obv_add_indicator), on Windows the toolchain files, and the guides of its
# readers. Components: plugin and sdk. Where each goes is in Layout.cmake.
install(TARGETS OBV LIBRARY DESTINATION ${OBV_INSTALL_PLUGINDIR} COMPONENT plugin
                    RUNTIME DESTINATION ${OBV_INSTALL_PLUGINDIR} COMPONENT plugin)
install(TARGETS SysFuncs FormulaRuntime OBVFormula EXPORT OBVTargets
        LIBRARY DESTINATION ${OBV_INSTALL_LIBDIR} COMPONENT sdk
        ARCHIVE DESTINATION ${OBV_INSTALL_LIBDIR} COMPONENT sdk
        RUNTIME DESTINATION ${OBV_INSTALL_TOOLSDIR} COMPONENT sdk
        FILE_SET HEADERS DESTINATION ${OBV_INSTALL_INCLUDEDIR} COMPONENT sdk)
# chart-host is part of the SDK (OBV::chart-host): obv_add_indicator's check
# tests run it, so it comes with its run-time DLLs and sample.
if(TARGET chart-host)
  install(TARGETS chart-host EXPORT OBVTargets RUNTIME DESTINATION ${OBV_INSTALL_TOOLSDIR}
          COMPONENT sdk)
endif()
if(OBV_MINGW_RUNTIME_DLLS)
  # Beside chart-host.exe, and beside the module for the host to take.
  install(FILES ${OBV_MINGW_RUNTIME_DLLS} DESTINATION ${OBV_INSTALL_TOOLSDIR} COMPONENT sdk)
  install(FILES ${OBV_MINGW_RUNTIME_DLLS} DESTINATION ${OBV_INSTALL_PLUGINDIR} COMPONENT plugin)
endif()
# The sample that chart-host check runs over when no --bars is given, and the
# index on its days that check gives a plug-in reading data source 1, where
# chart-host looks for them (OBV_SAMPLE_FROM_TOOLS, OBV_SAMPLE_INDEX_FROM_TOOLS).
install(FILES ${PROJECT_SOURCE_DIR}/data/sample.csv ${PROJECT_SOURCE_DIR}/data/sample-index.csv
        DESTINATION ${OBV_INSTALL_SAMPLEDIR} COMPONENT sdk)
# A plug-in author has the SDK, not this tree: the guides to writing a
# plug-in and to reading check's report come with it.
# With them chart-host's, which they link to, and on Windows the guide to
# installing the zip, for the trader who unpacks it. Each is installed as
# this package's reader gets it (PackageGuide.cmake): the package's own
# paths, none of the tree's; the target obv-guides writes them.
set(obv_guides writing-an-indicator.md check.md chart-host.md)
if(WIN32)
  list(APPEND obv_guides installing-windows.md)
  set(obv_guide_package windows)
else()
  set(obv_guide_package linux)
endif()
set(obv_packaged_guides "")
foreach(guide IN LISTS obv_guides)
  set(packaged ${PROJECT_BINARY_DIR}/guides/${guide})
  add_custom_command(OUTPUT ${packaged}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/docs/${guide} -DOUTPUT=${packaged}
            -DPACKAGE=${obv_guide_package} -P ${PROJECT_SOURCE_DIR}/cmake/PackageGuide.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${guide} ${PROJECT_SOURCE_DIR}/cmake/PackageGuide.cmake
    COMMENT "Writing the ${obv_guide_package} package's ${guide}"
    VERBATIM)
  list(APPEND obv_packaged_guides ${packaged})
endforeach()
add_custom_target(obv-guides ALL DEPENDS ${obv_packaged_guides})
install(FILES ${obv_packaged_guides} DESTINATION ${OBV_INSTALL_DOCDIR} COMPONENT sdk)
# chart-host.md's picture of an HTML chart, beside it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/chart-page.png DESTINATION ${OBV_INSTALL_DOCDIR} COMPONENT sdk)
# uPlot's licence, which its copy inside chart-host's HTML charts asks for,
# with the guides, when this build embeds it (cmake/ChartPage.cmake).
get_property(uplot_license GLOBAL PROPERTY OBV_UPLOT_LICENSE)
if(uplot_license)
  install(FILES ${uplot_license} DESTINATION ${OBV_INSTALL_DOCDIR} RENAME uPlot-LICENSE.txt
          COMPONENT sdk)
endif()
# The example indicators the guide to writing one walks through, beside it,
# each a project of its own against the installed package.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/obv_signal ${PROJECT_SOURCE_DIR}/examples/relative_strength
                  ${PROJECT_SOURCE_DIR}/examples/chaikin_money_flow
        DESTINATION ${OBV_INSTALL_DOCDIR}/examples COMPONENT sdk)
install(EXPORT OBVTargets NAMESPACE OBV:: DESTINATION ${OBV_INSTALL_CMAKEDIR}
        FILE OBVTargets.cmake COMPONENT sdk)
configure_file(${PROJECT_SOURCE_DIR}/cmake/OBVConfig.cmake.in ${PROJECT_BINARY_DIR}/OBVConfig.cmake
               COPYONLY)
# obv_add_indicator() and the files it builds every plug-in with.
install(FILES ${PROJECT_BINARY_DIR}/OBVConfig.cmake ${PROJECT_SOURCE_DIR}/cmake/OBVIndicator.cmake
              ${PROJECT_SOURCE_DIR}/cmake/CheckExecuteExport.cmake
              ${PROJECT_SOURCE_DIR}/plugin/Execute.map ${PROJECT_SOURCE_DIR}/plugin/DllMain.cpp
        DESTINATION ${OBV_INSTALL_CMAKEDIR} COMPONENT sdk)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OBVConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OBVConfigVersion.cmake DESTINATION ${OBV_INSTALL_CMAKEDIR}
        COMPONENT sdk)
# The toolchain file that cross-builds against this SDK, for the
# architecture it was built for, with the part both architectures share.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(obv_toolchain mingw-w64-i686.cmake)
  else()
    set(obv_toolchain mingw-w64-x86_64.cmake)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-common.cmake
                ${PROJECT_SOURCE_DIR}/cmake/${obv_toolchain}
          DESTINATION ${OBV_INSTALL_SDKDIR} COMPONENT sdk)
endif()
