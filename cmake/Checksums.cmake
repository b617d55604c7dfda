# The checksum file a trader checks a download against, beside the archives:
# obv-<version>-SHA256SUMS, one "<sha256>  <file name>" line per archive of
# that version in the folder (the packages and their -debug archives), sorted
# by name, as sha256sum writes and `sha256sum -c` reads. It is made from the
# archives present, not from the one package just made, so that packaging
# again, or another package into the same folder, leaves it naming every
# archive there with its true checksum.
#
# MakePackage.cmake includes this file and calls obv_write_checksums after
# each package. For the folder a release is published from, with the
# archives of every build folder copied into it:
#   cmake -DFOLDER=DIR -DVERSION=1.0.0 -P cmake/Checksums.cmake

function(obv_checksum_file_name version out)
  set(${out} obv-${version}-SHA256SUMS PARENT_SCOPE)
endfunction()

function(obv_write_checksums folder version)
  obv_checksum_file_name(${version} name)
  file(GLOB archives RELATIVE ${folder} ${folder}/obv-${version}-*.zip
       ${folder}/obv-${version}-*.tar.gz)
  if(NOT archives)
    message(FATAL_ERROR "no obv-${version}-*.zip or obv-${version}-*.tar.gz in ${folder} "
                        "to write ${name} for")
  endif()
  # Byte order, as `LC_ALL=C sort` gives, whatever the locale.
  list(SORT archives)
  set(sums "")
  foreach(archive IN LISTS archives)
    file(SHA256 ${folder}/${archive} hash)
    string(APPEND sums "${hash}  ${archive}\n")
  endforeach()
  # Through a temporary and a rename: a reader never sees half a file, and a
  # failed write leaves none.
  file(WRITE ${folder}/${name}.tmp "${sums}")
  file(RENAME ${folder}/${name}.tmp ${folder}/${name})
  list(LENGTH archives count)
  message(STATUS "wrote ${folder}/${name} (${count} archives)")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT FOLDER OR NOT VERSION)
    message(FATAL_ERROR "usage: cmake -DFOLDER=DIR -DVERSION=X.Y.Z -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  if(NOT IS_DIRECTORY ${FOLDER})
    message(FATAL_ERROR "Checksums.cmake: FOLDER ${FOLDER} is not a folder")
  endif()
  get_filename_component(folder ${FOLDER} ABSOLUTE)
  obv_write_checksums(${folder} ${VERSION})
endif()
