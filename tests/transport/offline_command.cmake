# quavette offline run as a separate process.
quavette_gtest(offline_command_test ${CMAKE_CURRENT_LIST_DIR}/offline_command_test.cpp)
target_link_libraries(offline_command_test PRIVATE quavette_kit)
target_compile_definitions(offline_command_test PRIVATE
  QUAVETTE_BINARY="$<TARGET_FILE:quavette>"
  QUAVETTE_MIDO_DUMP="${CMAKE_CURRENT_LIST_DIR}/mido_dump.py"
  QUAVETTE_TRANSPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
add_dependencies(offline_command_test quavette)
