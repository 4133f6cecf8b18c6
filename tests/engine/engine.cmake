quavette_gtest(engine_test
  ${CMAKE_CURRENT_LIST_DIR}/numeric_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instructions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/execution_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/harmony_test.cpp)
target_link_libraries(engine_test PRIVATE quavette_language)
