# quavette offline run as a separate process.
add_executable(offline_command_test ${CMAKE_CURRENT_LIST_DIR}/offline_command_test.cpp)
target_link_libraries(offline_command_test PRIVATE quavette_kit GTest::gtest_main)
target_compile_definitions(offline_command_test PRIVATE
  QUAVETTE_BINARY="$<TARGET_FILE:quavette>"
  QUAVETTE_MIDO_DUMP="${CMAKE_CURRENT_LIST_DIR}/mido_dump.py"
  QUAVETTE_TRANSPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
add_dependencies(offline_command_test quavette)
quavette_warnings(offline_command_test)
gtest_discover_tests(offline_command_test)
target_include_directories(offline_command_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
