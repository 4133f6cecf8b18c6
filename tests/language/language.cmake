quavette_gtest(language_test
  ${CMAKE_CURRENT_LIST_DIR}/operands_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_test.cpp)
target_link_libraries(language_test PRIVATE quavette_shell)

add_test(NAME quavette_check_command
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check_command_test.sh $<TARGET_FILE:quavette>)
