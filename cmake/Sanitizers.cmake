# OBV_SANITIZE: build everything with sanitizers.
#   address  AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the
#            first report
#   thread   ThreadSanitizer
#   fuzzer   libFuzzer coverage with AddressSanitizer and UndefinedBehavior-
#            Sanitizer (clang); the fuzz targets add the libFuzzer driver
set(OBV_SANITIZE "" CACHE STRING "Sanitizers to build with: address, thread, fuzzer or empty")
if(OBV_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(OBV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(OBV_SANITIZE STREQUAL "fuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT OBV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "OBV_SANITIZE must be address, thread, fuzzer or empty, not '${OBV_SANITIZE}'")
endif()
