# Per-target settings for the project's own targets: warnings, hardening and the
# optional sanitizer build. Nothing is added to the global flags, so third-party
# code and Debian's prebuilt libraries are left alone.
set(ARKVALE_SANITIZE "" CACHE STRING "Sanitizers for the project's targets: empty, 'address,undefined' or 'thread'")
# Off by default: a newer compiler's new warning must not break a user's build.
# CI turns it on, so no warning lands.
option(ARKVALE_WERROR "Treat compiler warnings as errors" OFF)

function(arkvale_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ARKVALE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # Hardening as Debian builds its packages: stack canaries, checked libc calls
  # (they need optimisation, and the sanitizers bring their own checks),
  # position-independent code, and a read-only relocation table bound at start.
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  if(NOT ARKVALE_SANITIZE)
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  if(ARKVALE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${ARKVALE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${ARKVALE_SANITIZE})
  endif()
endfunction()
