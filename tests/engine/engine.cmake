add_executable(engine_test
  ${CMAKE_CURRENT_LIST_DIR}/numeric_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instructions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/execution_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/harmony_test.cpp)
target_include_directories(engine_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(engine_test PRIVATE quavette_language GTest::gtest_main)
quavette_warnings(engine_test)
gtest_discover_tests(engine_test)
