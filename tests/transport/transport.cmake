add_executable(transport_test
  ${CMAKE_CURRENT_LIST_DIR}/song_buffer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/midi_commands_test.cpp)
target_link_libraries(transport_test PRIVATE quavette_transport GTest::gtest_main)
quavette_warnings(transport_test)
gtest_discover_tests(transport_test)
target_include_directories(transport_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
