# The shipped example effects: each loads cleanly and does what it promises.
quavette_gtest(examples_test ${CMAKE_CURRENT_LIST_DIR}/examples_test.cpp)
target_link_libraries(examples_test PRIVATE quavette_language)
target_compile_definitions(examples_test PRIVATE
  QUAVETTE_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples/effects")
