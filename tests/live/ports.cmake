add_executable(ports_test ${CMAKE_CURRENT_LIST_DIR}/ports_test.cpp)
target_link_libraries(ports_test PRIVATE quavette_kit GTest::gtest_main)
quavette_warnings(ports_test)
gtest_discover_tests(ports_test)
