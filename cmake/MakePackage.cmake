# Stages and packs one release package; run by the obv-package target (see
# Package.cmake) with BUILD, SOURCE, NAME, SYSTEM, ARCH, VERSION,
# RUNTIME_DLLS ("|"-separated), OBJCOPY, OBJDUMP and PYTHON. Ends by
# writing the checksum file of the archives in BUILD (Checksums.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/Checksums.cmake)
set(root ${BUILD}/package)
set(stage ${root}/${NAME})
set(debug ${root}/${NAME}-debug)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${stage} ${debug})
# The archives are about to change: until the checksum file is written anew
# from them, none is better than one that a failed packaging left untrue.
obv_checksum_file_name(${VERSION} checksum_file)
file(REMOVE ${BUILD}/${checksum_file})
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
  # The installation is laid out as the zip (Layout.cmake): plugin/, tools/,
  # sdk/ and docs/.
  run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${stage})
  foreach(binary plugin/OBV.dll tools/SysFuncs.dll tools/chart-host.exe)
    split_debug(${stage}/${binary})
  endforeach()
  # The run-time DLLs as the project's own binaries: stripped, naming their
  # debug files. The copy beside chart-host.exe is the same file as the one
  # beside the module, so the debug archive holds each debug file once, in
  # plugin/.
  set(dll_lines "")
  foreach(dll IN LISTS runtime_dlls)
    get_filename_component(dll_name ${dll} NAME)
    split_debug(${stage}/plugin/${dll_name})
    file(COPY_FILE ${stage}/plugin/${dll_name} ${stage}/tools/${dll_name})
    list(APPEND dll_lines "    ${dll_name}")
  endforeach()
  list(JOIN dll_lines "\n" dll_lines)
  # Windows line endings on every line, the substituted ones included, for
  # Notepad and every other Windows reader.
  configure_file(${SOURCE}/cmake/INSTALL-windows.txt.in ${root}/INSTALL.txt @ONLY)
  file(READ ${root}/INSTALL.txt text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${stage}/INSTALL.txt "${text}")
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
obv_write_checksums(${BUILD} ${VERSION})

# The sizes a user downloads and unpacks.
file(SIZE ${BUILD}/${NAME}.${archive} packed)
set(unpacked 0)
file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/*)
foreach(f IN LISTS files)
  file(SIZE ${stage}/${f} size)
  math(EXPR unpacked "${unpacked} + ${size}")
endforeach()
message(STATUS "wrote ${BUILD}/${NAME}.${archive} (${packed} bytes, ${unpacked} unpacked) and "
               "${BUILD}/${NAME}-debug.${archive}")
