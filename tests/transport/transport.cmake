quavette_gtest(transport_test
  ${CMAKE_CURRENT_LIST_DIR}/song_buffer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_commands_test.cpp)
target_link_libraries(transport_test PRIVATE quavette_transport)
