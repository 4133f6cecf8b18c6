# Song buffer, the MIDI file commands and the offline run.
add_library(quavette_transport_song STATIC
  ${CMAKE_CURRENT_LIST_DIR}/song_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_run.cpp)
target_include_directories(quavette_transport_song PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quavette_transport_song PUBLIC quavette_live quavette_kit quavette_engine
  quavette_ui)
quavette_warnings(quavette_transport_song)
target_link_libraries(quavette_transport INTERFACE quavette_transport_song)
