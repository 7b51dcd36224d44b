# Warnings and hardening for our own targets, in one place. A warning fails the plain build, so none
# comes back; the sanitizer build only reports them, as GCC's instrumented code warns falsely
# (maybe-uninitialized, stringop-overflow) where the plain build is clean.
function(veskara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  if(NOT VESKARA_SANITIZE)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
endfunction()
