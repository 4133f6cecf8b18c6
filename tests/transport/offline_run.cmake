# The offline run through the application object, with the effects of fixtures/.
add_executable(offline_run_test ${CMAKE_CURRENT_LIST_DIR}/offline_run_test.cpp)
target_link_libraries(offline_run_test PRIVATE quavette_shell GTest::gtest_main)
target_compile_definitions(offline_run_test PRIVATE
  QUAVETTE_TRANSPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
quavette_warnings(offline_run_test)
gtest_discover_tests(offline_run_test)
target_include_directories(offline_run_test PRIVATE ${PROJECT_SOURCE_DIR}/tests)
