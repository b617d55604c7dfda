# Run after an indicator module is linked (obv_add_indicator's POST_BUILD
# step): fails the build, with a hint, unless MODULE exports the plain name
# Execute, which is the one name a host looks up. The module is removed, so
# that the next build links it again instead of keeping a module no host can
# use.
#   cmake -DMODULE=file -DKIND=pe|elf -DTOOL=objdump-or-nm -P CheckExecuteExport.cmake
cmake_minimum_required(VERSION 3.25)

# The symbol names of an nm listing ("address type name" lines).
function(obv_nm_names var listing)
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${var} "${names}" PARENT_SCOPE)
endfunction()

# obv_module_names(MODULE KIND TOOL EXPORTED KNOWN): the names MODULE
# exports, and the names it has at all, for hints. PE: its export table;
# ELF: the dynamic symbols it defines, and its full symbol table, since the
# version script hides every other name from the dynamic one.
function(obv_module_names module kind tool exported_var known_var)
  if(kind STREQUAL "pe")
    # One "[ordinal] name" line per exported name.
    execute_process(COMMAND ${tool} -p ${module} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
    string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\r\n]+" entries "${listing}")
    string(REGEX REPLACE "\\[ *[0-9]+\\] " "" exported "${entries}")
    set(known "${exported}")
  else()
    execute_process(COMMAND ${tool} -D --defined-only ${module} OUTPUT_VARIABLE listing
                    RESULT_VARIABLE status)
    obv_nm_names(exported "${listing}")
    execute_process(COMMAND ${tool} --defined-only ${module} OUTPUT_VARIABLE listing ERROR_QUIET)
    obv_nm_names(known "${listing}")
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${tool} could not read ${module}")
  endif()
  set(${exported_var} "${exported}" PARENT_SCOPE)
  set(${known_var} "${known}" PARENT_SCOPE)
endfunction()

# Included for its functions (by the tests), it stops here.
if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()
obv_module_names(${MODULE} ${KIND} ${TOOL} exported known)
if("Execute" IN_LIST exported)
  return()
endif()

set(near "")
foreach(name IN LISTS known)
  if(name MATCHES "Execute")
    list(APPEND near ${name})
  endif()
endforeach()
string(CONCAT hint "declare it with the SDK's export macro:\n"
                   "  #include \"host/PluginExport.h\"\n"
                   "  OBV_EXPORT_EXECUTE void Execute(CKXBaseData* base)")
if(near MATCHES "@[0-9]+")
  string(PREPEND hint "it has ${near}, a __stdcall name: drop the __stdcall (WINAPI, "
                      "CALLBACK), since the host calls Execute with the C convention, and ")
elseif(near)
  string(PREPEND hint "it has ${near}, a C++ name: ")
endif()
file(REMOVE ${MODULE})
message(FATAL_ERROR "${MODULE} does not export Execute, which the host looks up by that plain "
                    "name: ${hint}")
