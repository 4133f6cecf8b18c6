# The tempo clock's state and the virtual output port; the live backends
# (JACK, ALSA) join this library.
add_library(quavette_kit_ports STATIC
  ${CMAKE_CURRENT_LIST_DIR}/clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/virtual_port.cpp)
target_include_directories(quavette_kit_ports PUBLIC ${PROJECT_SOURCE_DIR}/src)
quavette_warnings(quavette_kit_ports)
target_link_libraries(quavette_kit INTERFACE quavette_kit_ports)
