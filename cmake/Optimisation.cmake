# obv_formula_library(target): a static library of formula code (the runtime,
# the on-balance volume rule) at the modules' -O3, outside a Debug build. The
# hot parts of the runtime are defined in its headers, so they inline into
# the library's own formulas here and into a consumer's module there, with no
# link-time code in the objects: nothing ties the installed libraries to this
# compiler's version or records this build's folders, and 32-bit mingw, whose
# linker rejects fat LTO objects, loses nothing either.
function(obv_formula_library target)
  if(NOT MSVC)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
  endif()
endfunction()
