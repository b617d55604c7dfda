# Stages and packs one release package; run by the obv-package target (see
# Package.cmake) with BUILD, SOURCE, NAME, SYSTEM, ARCH, VERSION,
# RUNTIME_DLLS ("|"-separated), OBJCOPY, OBJDUMP, PYTHON, OBV_DLL,
# SYSFUNCS_DLL and CHART_HOST.
set(root ${BUILD}/package)
set(stage ${root}/${NAME})
set(debug ${root}/${NAME}-debug)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${stage} ${debug})
string(REPLACE "|" ";" runtime_dlls "${RUNTIME_DLLS}")

# One date for everything this packaging writes: the archives' entries and
# the time stamp objcopy puts in a PE header it rewrites.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${SOURCE} log -1 --format=%ct OUTPUT_VARIABLE epoch
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

# Moves a binary's debug information to the debug tree and leaves the binary
# naming it (and its checksum) in a .gnu_debuglink section.
function(split_debug file)
  file(RELATIVE_PATH relative ${stage} ${file})
  get_filename_component(folder ${debug}/${relative} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  set(symbols ${debug}/${relative}.debug)
  run(${OBJCOPY} --only-keep-debug ${file} ${symbols})
  run(${OBJCOPY} --strip-debug --add-gnu-debuglink=${symbols} ${file})
endfunction()

if(SYSTEM STREQUAL "windows")
  file(COPY ${OBV_DLL} ${runtime_dlls} DESTINATION ${stage}/plugin)
  file(COPY ${CHART_HOST} ${SYSFUNCS_DLL} ${runtime_dlls} ${SOURCE}/data/sample.csv
       DESTINATION ${stage}/tools)
  file(COPY ${SOURCE}/data/sample-index.csv DESTINATION ${stage}/tools)
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${stage}/sdk --component sdk)
  # The trader's guides at the top, where INSTALL.txt is; the SDK's own
  # guides are in sdk/ with the rest of the SDK.
  file(COPY ${SOURCE}/docs/installing-windows.md ${SOURCE}/docs/chart-host.md
       DESTINATION ${stage}/docs)
  foreach(binary plugin/OBV.dll tools/SysFuncs.dll tools/chart-host.exe sdk/bin/SysFuncs.dll
                 sdk/bin/chart-host.exe)
    split_debug(${stage}/${binary})
  endforeach()
  set(dll_lines "")
  foreach(dll IN LISTS runtime_dlls)
    get_filename_component(dll_name ${dll} NAME)
    string(APPEND dll_lines "    ${dll_name}\n")
  endforeach()
  configure_file(${SOURCE}/cmake/INSTALL-windows.txt.in ${stage}/INSTALL.txt @ONLY)
  set(archive zip)
else()
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${stage})
  file(GLOB_RECURSE binaries ${stage}/bin/* ${stage}/lib/*.so ${stage}/lib/obv/*.so)
  set(glibc "")
  set(glibcxx "")
  foreach(binary IN LISTS binaries)
    split_debug(${binary})
    # The newest symbol versions each binary needs.
    execute_process(COMMAND ${OBJDUMP} -T ${binary} OUTPUT_VARIABLE symbols)
    string(REGEX MATCHALL "GLIBC_[0-9.]+" c "${symbols}")
    string(REGEX MATCHALL "GLIBCXX_[0-9.]+" cxx "${symbols}")
    foreach(v IN LISTS c)
      string(REPLACE "GLIBC_" "" v ${v})
      if(glibc STREQUAL "" OR v VERSION_GREATER glibc)
        set(glibc ${v})
      endif()
    endforeach()
    foreach(v IN LISTS cxx)
      string(REPLACE "GLIBCXX_" "" v ${v})
      if(glibcxx STREQUAL "" OR v VERSION_GREATER glibcxx)
        set(glibcxx ${v})
      endif()
    endforeach()
  endforeach()
  configure_file(${SOURCE}/cmake/INSTALL-linux.txt.in ${stage}/INSTALL.txt @ONLY)
  set(archive tar.gz)
endif()

# The packaged static libraries keep their machine code only: the link-time
# sections of their fat objects record the compiler's options, build folder
# included, which two builds in two folders would not share.
file(GLOB_RECURSE archives ${stage}/*.a)
foreach(archive_file IN LISTS archives)
  run(${OBJCOPY} --remove-section=.gnu.lto_* --remove-section=.gnu.debuglto_*
      --strip-symbol=__gnu_lto_v1 --strip-symbol=__gnu_lto_slim ${archive_file})
endforeach()

# Checksums of every file, sorted by path.
file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/*)
list(SORT files)
set(sums "")
foreach(f IN LISTS files)
  file(SHA256 ${stage}/${f} hash)
  string(APPEND sums "${hash}  ${f}\n")
endforeach()
file(WRITE ${stage}/SHA256SUMS "${sums}")

run(${PYTHON} ${SOURCE}/scripts/archive.py ${stage} ${BUILD}/${NAME}.${archive})
run(${PYTHON} ${SOURCE}/scripts/archive.py ${debug} ${BUILD}/${NAME}-debug.${archive})
message(STATUS "wrote ${BUILD}/${NAME}.${archive} and ${BUILD}/${NAME}-debug.${archive}")
