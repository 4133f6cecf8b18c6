# The shipped example effects: each loads cleanly and does what it promises.
add_executable(examples_test ${CMAKE_CURRENT_LIST_DIR}/examples_test.cpp)
target_include_directories(examples_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(examples_test PRIVATE quavette_language GTest::gtest_main)
target_compile_definitions(examples_test PRIVATE
  QUAVETTE_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples/effects")
quavette_warnings(examples_test)
gtest_discover_tests(examples_test)
