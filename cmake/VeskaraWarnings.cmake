# Warnings and hardening for our own targets, in one place.
function(veskara_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
endfunction()
