# The port-forward window: its tabs and the page of each peer's tunnels or RDP.
target_sources(veskara_desktop PRIVATE
  src/desktop/pages/port_forward_page.cpp
  src/desktop/pages/port_forward_tab_page.cpp
  src/desktop/screen/desktop_port_forward_screen.cpp)
target_sources(veskara_instance PRIVATE
  src/instance/port_forward_window.cpp)

# The port filter and rules alone, then port-forward windows over the stand-in core.
veskara_app_test(port_forward_tests UP_TO instance PREFIX "port_forward." STANDIN_CORE
  SOURCES tests/port_forward/port_forward_test.cpp
  LIBRARIES Qt6::Test Qt6::Network)
