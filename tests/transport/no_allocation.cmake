# Its own program: it replaces the global operator new to count allocations.
add_executable(no_allocation_test ${CMAKE_CURRENT_LIST_DIR}/no_allocation_test.cpp)
target_link_libraries(no_allocation_test PRIVATE quavette_shell GTest::gtest_main)
target_compile_definitions(no_allocation_test PRIVATE
  QUAVETTE_TRANSPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
quavette_warnings(no_allocation_test)
gtest_discover_tests(no_allocation_test)
target_include_directories(no_allocation_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
