# Building an indicator plug-in for the host: one call makes a module that
# the host can load and registers its validation as a test.
#
#   obv_add_indicator(NAME SOURCES file... [CHECK_BARS file.csv...]
#                     [CHECK_DATA file.csv...])
#
# builds NAME as the OBV module is built: a MODULE library without a "lib"
# prefix (NAME.so, NAME.dll) that exports only Execute (a version script on
# ELF; the sources mark it with OBV_EXPORT_EXECUTE from host/PluginExport.h),
# with the Windows library entry, the formula runtime linked in, and the
# module's optimisation (-O3 with link-time optimisation across its sources,
# calls into the host library without PLT stubs). The runtime's per-bar
# operations are defined in its headers, so they inline into the formula
# here exactly as into the OBV module. The build fails, with a hint, when the
# linked module does not export Execute. It registers the ctest NAME.check,
# which runs `chart-host check` on the module over chart-host's bundled
# sample (with the bundled index as every data source beyond 0), and
# NAME.check.<file name less its extension> for each of CHECK_BARS (a file
# that must exist when the project is configured), with data source N from
# the Nth file of CHECK_DATA (other instruments' bars on those bars' dates),
# so that `ctest` fails when the module breaks the host contract.
#
#   obv_add_plugin_module(NAME file...)
#
# is the lower level: the module with its exports, entry and export check,
# without the runtime, the optimisation settings or the tests.
#
# Warnings: the project's own build makes them errors; a consumer turns that
# on with OBV_WARNINGS_AS_ERRORS (off by default: compilers warn differently).
# The support files (export map, Windows entry) are found beside this file
# once installed, or where OBV_INDICATOR_SUPPORT_DIR says in the source tree.
include_guard(GLOBAL)
include(CheckIPOSupported)

option(OBV_WARNINGS_AS_ERRORS "Treat warnings in indicator plug-ins as errors" OFF)
if(NOT DEFINED OBV_INDICATOR_SUPPORT_DIR)
  set(OBV_INDICATOR_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
endif()
set(OBV_EXPORT_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/CheckExecuteExport.cmake)

# Fails the build of `name` when the linked module does not export Execute,
# read with the toolchain's objdump (a PE export table) or nm (ELF dynamic
# symbols); without the tool (MSVC) the check tests find it later.
function(obv_check_execute_export name)
  if(WIN32 AND CMAKE_OBJDUMP)
    set(kind pe)
    set(tool ${CMAKE_OBJDUMP})
  elseif(NOT WIN32 AND NOT APPLE AND CMAKE_NM)
    set(kind elf)
    set(tool ${CMAKE_NM})
  else()
    return()
  endif()
  add_custom_command(TARGET ${name} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${name}> -DKIND=${kind}
                             -DTOOL=${tool} -P ${OBV_EXPORT_CHECK_SCRIPT}
                     VERBATIM)
endfunction()

function(obv_add_plugin_module name)
  add_library(${name} MODULE ${ARGN})
  # ISO C++17 as the OBV module: the GNU dialect would let the compiler fuse
  # multiplies and adds (-ffp-contract=fast), and the plotted bits follow.
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                           VISIBILITY_INLINES_HIDDEN ON CXX_EXTENSIONS OFF)
  target_compile_features(${name} PRIVATE cxx_std_17)
  target_link_libraries(${name} PRIVATE OBV::SysFuncs)
  if(WIN32)
    target_sources(${name} PRIVATE ${OBV_INDICATOR_SUPPORT_DIR}/DllMain.cpp)
  elseif(NOT APPLE)
    # Hidden visibility leaves libstdc++'s inline templates exported; the
    # version script leaves Execute alone.
    target_link_options(${name} PRIVATE
                        -Wl,--version-script=${OBV_INDICATOR_SUPPORT_DIR}/Execute.map)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS
                 ${OBV_INDICATOR_SUPPORT_DIR}/Execute.map)
    if(NOT OBV_SANITIZE)
      # Sanitizer run-times come from the host executable, so only a plain
      # build can insist that the module resolves everything at link time.
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
  endif()
  if(TARGET obv_warnings)
    target_link_libraries(${name} PRIVATE obv_warnings)
  elseif(MSVC)
    target_compile_options(${name} PRIVATE /W4 $<$<BOOL:${OBV_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${name} PRIVATE -Wall -Wextra
                                           $<$<BOOL:${OBV_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
  obv_check_execute_export(${name})
endfunction()

function(obv_add_indicator name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;CHECK_BARS;CHECK_DATA")
  if(arg_CHECK_DATA AND NOT arg_CHECK_BARS)
    message(FATAL_ERROR "obv_add_indicator(${name}): CHECK_DATA needs CHECK_BARS, the bars "
                        "its files are aligned to (the bundled sample has its own index)")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "obv_add_indicator(${name}): SOURCES names no file")
  endif()
  obv_add_plugin_module(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE OBV::FormulaRuntime)
  check_ipo_supported(RESULT ipo OUTPUT ipo_output LANGUAGES CXX)
  if(ipo AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    # Across the module's own sources (the formula into Execute); the
    # runtime's per-bar code comes inline from its headers.
    set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    if(NOT MSVC)
      target_compile_options(${name} PRIVATE -O3)
    endif()
    if(NOT WIN32 AND NOT MSVC)
      target_compile_options(${name} PRIVATE -fno-plt) # host calls through the GOT
    endif()
  endif()
  if(TARGET OBV::chart-host)
    add_test(NAME ${name}.check COMMAND OBV::chart-host check --plugin $<TARGET_FILE:${name}>)
    # A path mistyped is said now, not when ctest runs.
    foreach(file IN LISTS arg_CHECK_BARS arg_CHECK_DATA)
      get_filename_component(absolute ${file} ABSOLUTE)
      if(NOT EXISTS ${absolute})
        message(FATAL_ERROR "obv_add_indicator(${name}): no file ${file} (${absolute})")
      endif()
    endforeach()
    set(data "")
    set(source 0)
    foreach(file IN LISTS arg_CHECK_DATA)
      math(EXPR source "${source} + 1")
      get_filename_component(file ${file} ABSOLUTE)
      list(APPEND data --data ${source}=${file})
    endforeach()
    # NAME.check.<file name less its last extension>; a name that two files
    # would share ("AAPL.daily.csv" and "other/AAPL.daily.csv") gets the
    # file's place in the list too.
    set(names "")
    set(index 0)
    foreach(bars IN LISTS arg_CHECK_BARS)
      math(EXPR index "${index} + 1")
      get_filename_component(bars ${bars} ABSOLUTE)
      get_filename_component(stem ${bars} NAME_WLE)
      if(stem IN_LIST names)
        set(stem ${stem}.${index})
      endif()
      list(APPEND names ${stem})
      add_test(NAME ${name}.check.${stem}
               COMMAND OBV::chart-host check --plugin $<TARGET_FILE:${name}> --bars ${bars}
                       ${data})
    endforeach()
  endif()
endfunction()
