# obv_link_time_objects(target): a static library whose objects carry both
# machine code and GCC's link-time code ("fat" LTO objects). A module built
# with link-time optimisation inlines across it (the shifted calls into the
# formula); any other compiler of the family and version range links its
# machine code. Without GCC, or in a Debug build, it stays a plain library.
# (Clang makes no fat objects before version 17.)
include(CheckIPOSupported)
check_ipo_supported(RESULT OBV_IPO_SUPPORTED OUTPUT obv_ipo_output LANGUAGES CXX)
function(obv_link_time_objects target)
  # Not for 32-bit mingw, whose linker takes the type information names in
  # fat objects for duplicates when a program without LTO links them.
  if(OBV_IPO_SUPPORTED AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4))
    set_target_properties(${target} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    # -O3 as the modules are built: link-time optimisation keeps each
    # function's own level, and the shifted calls must be inlined at -O3.
    target_compile_options(${target} PRIVATE -O3 -ffat-lto-objects)
    # The names of an object's link-time sections come from a random seed:
    # one per source file, fixed, so that two builds give the same library.
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.cpp$")
        get_filename_component(path ${source} ABSOLUTE)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -frandom-seed=${relative})
      endif()
    endforeach()
  endif()
endfunction()
