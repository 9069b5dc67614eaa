# Per-target settings for the project's own targets: warnings as errors and the
# optional sanitizer build. Nothing is added to the global flags, so third-party
# code and Debian's prebuilt libraries are left alone.
set(ARKVALE_SANITIZE "" CACHE STRING "Sanitizers for the project's targets: empty, 'address,undefined' or 'thread'")

function(arkvale_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
  if(ARKVALE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${ARKVALE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${ARKVALE_SANITIZE})
  endif()
endfunction()
