add_executable(language_test
  ${CMAKE_CURRENT_LIST_DIR}/operands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp)
target_include_directories(language_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(language_test PRIVATE quavette_shell GTest::gtest_main)
quavette_warnings(language_test)
gtest_discover_tests(language_test)

add_test(NAME quavette_check_command
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_command_test.sh $<TARGET_FILE:quavette>)
