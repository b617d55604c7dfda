# obv_warnings: the warning flags of the project's own code.
add_library(obv_warnings INTERFACE)
if(MSVC)
  target_compile_options(obv_warnings INTERFACE /W4 $<$<BOOL:${OBV_WERROR}>:/WX>)
else()
  target_compile_options(obv_warnings INTERFACE -Wall -Wextra -Wpedantic
                                                $<$<BOOL:${OBV_WERROR}>:-Werror>)
endif()
