# The apply run of the helper copy: its steps, the recovery worker, and the tests that run whole
# updates, crash them and recover them.
vesk_update_sources(
  src/vesk_update_apply_run.cpp
  src/vesk_update_apply_steps.cpp
  src/vesk_update_recover.cpp
)
