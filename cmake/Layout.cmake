# Where an installation puts each part, relative to its prefix, and so where
# chart-host looks, from its own folder, for the module and the sample.
#
# Linux: the GNU layout (bin/, lib/, lib/obv/ for the module, include/,
#        share/obv/ for the sample, share/doc/OBV/), as the tarball has it.
# Windows: the zip's layout: plugin/ (the module and the run-time DLLs a
#        host needs), tools/ (chart-host.exe, the stand-in SysFuncs.dll, the
#        run-time DLLs and the sample), sdk/ (headers, libraries, the CMake
#        package and the toolchain files) and docs/ (every guide, in one
#        folder, so that their links to each other hold). chart-host and
#        the stand-in host library are the SDK's too, from tools/, so the zip
#        holds each file once where the layout allows: only the run-time DLLs
#        are needed twice, beside the module and beside chart-host.exe.
include(GNUInstallDirs)
if(WIN32)
  set(OBV_INSTALL_PLUGINDIR plugin)
  set(OBV_INSTALL_TOOLSDIR tools)
  set(OBV_INSTALL_SAMPLEDIR tools)
  set(OBV_INSTALL_SDKDIR sdk)
  set(OBV_INSTALL_INCLUDEDIR sdk/include)
  set(OBV_INSTALL_LIBDIR sdk/lib)
  set(OBV_INSTALL_DOCDIR docs)
else()
  set(OBV_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/obv)
  set(OBV_INSTALL_TOOLSDIR ${CMAKE_INSTALL_BINDIR})
  set(OBV_INSTALL_SAMPLEDIR ${CMAKE_INSTALL_DATADIR}/obv)
  set(OBV_INSTALL_SDKDIR .)
  set(OBV_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
  set(OBV_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
  set(OBV_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
endif()
set(OBV_INSTALL_CMAKEDIR ${OBV_INSTALL_LIBDIR}/cmake/OBV)

# obv_path_from_tools(VAR DIR): DIR as seen from the tools folder ("" when it
# is that folder), so that the tools find it in any prefix.
function(obv_path_from_tools var dir)
  set(root /obv-prefix)
  cmake_path(ABSOLUTE_PATH dir BASE_DIRECTORY ${root} NORMALIZE OUTPUT_VARIABLE to)
  cmake_path(ABSOLUTE_PATH OBV_INSTALL_TOOLSDIR BASE_DIRECTORY ${root} NORMALIZE
             OUTPUT_VARIABLE from)
  cmake_path(RELATIVE_PATH to BASE_DIRECTORY ${from} OUTPUT_VARIABLE relative)
  if(relative STREQUAL ".")
    set(relative "")
  endif()
  set(${var} "${relative}" PARENT_SCOPE)
endfunction()
# The module's folder, and the sample and the index on its days (the data
# source 1 check gives a plug-in that reads it), from chart-host's folder.
obv_path_from_tools(OBV_PLUGIN_FROM_TOOLS ${OBV_INSTALL_PLUGINDIR})
obv_path_from_tools(obv_sample_folder ${OBV_INSTALL_SAMPLEDIR})
if(NOT obv_sample_folder STREQUAL "")
  string(APPEND obv_sample_folder /)
endif()
set(OBV_SAMPLE_FROM_TOOLS ${obv_sample_folder}sample.csv)
set(OBV_SAMPLE_INDEX_FROM_TOOLS ${obv_sample_folder}sample-index.csv)

# The build folder is laid out as the tools see an installation: its
# chart-host finds the module beside it and the sample where an installed one
# does, never in the source tree.
foreach(obv_bundled sample.csv sample-index.csv)
  cmake_path(ABSOLUTE_PATH obv_sample_folder BASE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
             NORMALIZE OUTPUT_VARIABLE obv_built_folder)
  configure_file(${PROJECT_SOURCE_DIR}/data/${obv_bundled} ${obv_built_folder}/${obv_bundled}
                 COPYONLY)
endforeach()
