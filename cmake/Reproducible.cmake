# No trace of this build in what it makes: the source and build folders are
# mapped to "src" and "build" in the debug information, __FILE__ and the
# compiler's working folder, on every platform. So an installed chart-host,
# the SDK's libraries and a consumer's module built from them name no path of
# this machine, and two build folders give the same binaries (on Windows the
# same DLL, PE checksum included, with no link time stamp in the PE header).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # Without trailing slashes, so that the compiler's working folder (the build
  # folder itself) is mapped too; the build folder's map comes last, which
  # GCC tries first, as it may lie inside the source folder.
  set(obv_prefix_maps -ffile-prefix-map=${PROJECT_SOURCE_DIR}=src
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
  add_compile_options(${obv_prefix_maps})
  add_link_options(${obv_prefix_maps})
  if(WIN32)
    add_link_options(-Wl,--no-insert-timestamp)
  endif()
endif()
