# Its own program: it replaces the global operator new to count allocations.
quavette_gtest(no_allocation_test ${CMAKE_CURRENT_LIST_DIR}/no_allocation_test.cpp)
target_link_libraries(no_allocation_test PRIVATE quavette_shell)
target_compile_definitions(no_allocation_test PRIVATE
  QUAVETTE_TRANSPORT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
