# Writes a guide of docs/ as a package carries it: each package speaks of
# its own layout, and none of the tree's folders, scripts or README, which
# its reader does not have.
#   cmake -DINPUT=docs/GUIDE.md -DOUTPUT=FILE -DPACKAGE=linux|windows -P PackageGuide.cmake
#
# A guide marks what only some readers get with lines of their own:
#
#   <!-- only: tree -->        the tree's contributors (the README, scripts/, tests/)
#   <!-- only: linux -->       the tarball and an installed prefix on Linux
#   <!-- only: windows -->     the Windows zips
#   <!-- only: linux windows -->
#   ...
#   <!-- end -->
#
# The tree's docs/ shows every block (the markers are comments, which a
# Markdown reader does not show); a package keeps the blocks that name it,
# without their markers, and drops the others. A dropped block between two
# blank lines takes one of them with it, so no paragraph gap doubles. Blocks
# do not nest. The output is a function of the input alone, so two builds
# write the same bytes.
cmake_minimum_required(VERSION 3.25)
foreach(var INPUT OUTPUT PACKAGE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "PackageGuide.cmake needs -D${var}=...")
  endif()
endforeach()
if(NOT PACKAGE MATCHES "^(linux|windows)$")
  message(FATAL_ERROR "PACKAGE is linux or windows, not '${PACKAGE}'")
endif()

set(start_mark "<!-- only: ")
set(end_mark "<!-- end -->\n")
file(READ ${INPUT} text)
# `rest` always begins at the start of a line; `out` begins with a newline
# of its own, so that a block at the top of the guide has a blank line
# before it.
set(rest "${text}")
set(out "\n")
while(TRUE)
  string(FIND "${rest}" "${start_mark}" at)
  if(NOT at EQUAL 0)
    string(FIND "${rest}" "\n${start_mark}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR at "${at} + 1")
  endif()
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" " -->\n" close)
  if(close EQUAL -1)
    message(FATAL_ERROR "${INPUT}: a '${start_mark}' line without its ' -->'")
  endif()
  string(LENGTH "${start_mark}" skip)
  math(EXPR length "${close} - ${skip}")
  string(SUBSTRING "${rest}" ${skip} ${length} readers)
  string(REPLACE " " ";" readers "${readers}")
  foreach(reader IN LISTS readers)
    if(NOT reader MATCHES "^(tree|linux|windows)$")
      message(FATAL_ERROR "${INPUT}: '${reader}' is no reader (tree, linux or windows)")
    endif()
  endforeach()
  math(EXPR close "${close} + 5")
  string(SUBSTRING "${rest}" ${close} -1 rest)
  string(FIND "${rest}" "${end_mark}" end)
  if(NOT end EQUAL 0) # else the block is empty
    string(FIND "${rest}" "\n${end_mark}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${INPUT}: a block for ${readers} without its '<!-- end -->'")
    endif()
    math(EXPR end "${end} + 1")
  endif()
  string(SUBSTRING "${rest}" 0 ${end} block)
  string(LENGTH "${end_mark}" skip)
  math(EXPR end "${end} + ${skip}")
  string(SUBSTRING "${rest}" ${end} -1 rest)
  if(block MATCHES "\n${start_mark}")
    message(FATAL_ERROR "${INPUT}: a block inside a block for ${readers}")
  endif()
  string(APPEND out "${before}")
  if(PACKAGE IN_LIST readers)
    string(APPEND out "${block}")
  elseif(rest MATCHES "^\n" AND (out MATCHES "\n\n$" OR out STREQUAL "\n"))
    string(SUBSTRING "${rest}" 1 -1 rest)
  endif()
endwhile()
string(APPEND out "${rest}")
# Less the newline `out` began with.
string(SUBSTRING "${out}" 1 -1 out)
if(out MATCHES "<!-- (only|end)")
  message(FATAL_ERROR "${INPUT}: a block marker not on a line of its own")
endif()
file(WRITE ${OUTPUT} "${out}")
