# Its own program: it replaces the global operator new to count allocations.
add_executable(engine_no_allocation_test ${CMAKE_CURRENT_LIST_DIR}/no_allocation_test.cpp)
target_link_libraries(engine_no_allocation_test PRIVATE quavette_language GTest::gtest_main)
target_compile_definitions(engine_no_allocation_test PRIVATE
  QUAVETTE_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples/effects")
quavette_warnings(engine_no_allocation_test)
gtest_discover_tests(engine_no_allocation_test)
target_include_directories(engine_no_allocation_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
