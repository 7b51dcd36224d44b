# The session's message boxes, reconnection, login, elevation and note dialogs, and its side features.
target_sources(veskara_models PRIVATE
  src/models/printer_model.cpp)
target_sources(veskara_widgets PRIVATE
  src/widgets/audit_dialog.cpp
  src/widgets/connection_dialogs.cpp
  src/widgets/elevation_dialogs.cpp
  src/widgets/session_dialog_parts.cpp
  src/widgets/session_notices.cpp
  src/widgets/setting_widgets.cpp)
