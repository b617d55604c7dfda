# Installs the build into a fresh folder and runs the installed chart-host
# there, as a user of the installation would: it finds its module and its
# sample from its own folder, says where it looked when the module is
# missing, the installed guides name only paths the installation holds
# (with PYTHON: package_guides.py), and no installed file (binaries
# included) names the source tree or the build tree.
#   cmake -DBUILD=... -DSOURCE_TREE=... -DBINDIR=... -DPLUGINDIR=... -DSAMPLEDIR=...
#         -DDOCDIR=... [-DPYTHON=...] [-DSANITIZE=...] -P installed_tree.cmake
execute_process(COMMAND mktemp -d OUTPUT_VARIABLE WORK OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
function(fail)
  file(REMOVE_RECURSE ${WORK})
  message(FATAL_ERROR ${ARGN})
endfunction()
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  fail("install failed: ${status}")
endif()
set(chart_host ${prefix}/${BINDIR}/chart-host)

# check runs over the sample installed for it.
execute_process(COMMAND ${chart_host} check --include exports
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "${SAMPLEDIR}/sample.csv")
  fail("the installed check did not use its own sample (${status}):\n${out}${err}")
endif()

# A run with no --plugin finds the installed module.
execute_process(COMMAND ${chart_host} --bars ${prefix}/${SAMPLEDIR}/sample.csv
                        --out ${WORK}/plot.csv
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT EXISTS ${WORK}/plot.csv)
  fail("chart-host --bars without --plugin failed (${status}):\n${out}${err}")
endif()

# Without the module it names every place it looked in.
file(RENAME ${prefix}/${PLUGINDIR}/OBV.so ${WORK}/OBV.so)
execute_process(COMMAND ${chart_host} --bars ${prefix}/${SAMPLEDIR}/sample.csv
                        --out ${WORK}/plot.csv
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(RENAME ${WORK}/OBV.so ${prefix}/${PLUGINDIR}/OBV.so)
foreach(place ${prefix}/${BINDIR}/OBV.so ${prefix}/${PLUGINDIR}/OBV.so)
  string(FIND "${err}" "${place}" at)
  if(NOT status EQUAL 2 OR at EQUAL -1)
    fail("without a module, chart-host did not name ${place} (${status}):\n${err}")
  endif()
endforeach()

# The guides speak of this installation, not of the tree.
if(PYTHON)
  execute_process(COMMAND ${PYTHON} ${SOURCE_TREE}/tests/package_guides.py ${prefix} ${DOCDIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("the installed guides name what the installation does not hold:\n${err}")
  endif()
endif()

# No trace of this build: no installed file holds the source or build tree's
# path, in its text or among the strings of a binary. Not for a sanitized
# build, which is never shipped: GCC writes the sanitizers' source locations
# without the prefix maps.
if(SANITIZE)
  file(REMOVE_RECURSE ${WORK})
  return()
endif()
file(GLOB_RECURSE installed ${prefix}/*)
foreach(tree ${SOURCE_TREE} ${BUILD})
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${tree}")
  foreach(file IN LISTS installed)
    file(STRINGS ${file} hits REGEX "${pattern}")
    if(hits)
      list(GET hits 0 hit)
      fail("${file} names ${tree}: ${hit}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK})
