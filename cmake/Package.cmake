# The release package of this build, built by the obv-package target; both
# are the installation (Layout.cmake) with a few files added:
#   Windows: obv-<version>-windows-<arch>.zip (arch x64 or x86) with plugin/,
#            tools/ and sdk/ folders, docs/, INSTALL.txt (CRLF) and
#            SHA256SUMS, and its debug files in
#            obv-<version>-windows-<arch>-debug.zip;
#   Linux:   obv-<version>-linux-<arch>.tar.gz, an installation tree with
#            INSTALL.txt and SHA256SUMS, and a -debug.tar.gz beside it.
# Beside them, obv-<version>-SHA256SUMS names every archive of the build
# folder with its checksum, for checking a download (Checksums.cmake).
# The shipped binaries, the mingw run-time DLLs included, are stripped; each
# names its debug file. Two builds of
# one commit give the same archives byte for byte (SOURCE_DATE_EPOCH, or the
# commit's time, dates every entry).
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_FOUND OR NOT TARGET chart-host)
  return()
endif()
if(WIN32)
  set(obv_package_system windows)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(obv_package_arch x86)
  else()
    set(obv_package_arch x64)
  endif()
else()
  set(obv_package_system linux)
  set(obv_package_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(OBV_PACKAGE_NAME obv-${PROJECT_VERSION}-${obv_package_system}-${obv_package_arch})
string(REPLACE ";" "|" obv_runtime_dlls "${OBV_MINGW_RUNTIME_DLLS}")
find_program(OBV_OBJDUMP NAMES ${CMAKE_OBJDUMP} objdump)
add_custom_target(obv-package
  COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DNAME=${OBV_PACKAGE_NAME} -DSYSTEM=${obv_package_system}
          -DARCH=${obv_package_arch} -DVERSION=${PROJECT_VERSION}
          "-DRUNTIME_DLLS=${obv_runtime_dlls}" -DOBJCOPY=${CMAKE_OBJCOPY}
          -DOBJDUMP=${OBV_OBJDUMP} -DPYTHON=${Python3_EXECUTABLE}
          -P ${PROJECT_SOURCE_DIR}/cmake/MakePackage.cmake
  DEPENDS OBV SysFuncs FormulaRuntime OBVFormula chart-host obv-guides
  COMMENT "Packaging ${OBV_PACKAGE_NAME}"
  VERBATIM)
