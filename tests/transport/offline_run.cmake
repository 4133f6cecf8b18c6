# The offline run through the application object, with the effects of fixtures/.
quavette_gtest(offline_run_test ${CMAKE_CURRENT_LIST_DIR}/offline_run_test.cpp)
target_link_libraries(offline_run_test PRIVATE quavette_shell)
target_compile_definitions(offline_run_test PRIVATE
  QUAVETTE_TRANSPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
