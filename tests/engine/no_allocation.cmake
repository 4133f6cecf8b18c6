# Its own program: it replaces the global operator new to count allocations.
quavette_gtest(engine_no_allocation_test ${CMAKE_CURRENT_LIST_DIR}/no_allocation_test.cpp)
target_link_libraries(engine_no_allocation_test PRIVATE quavette_language)
target_compile_definitions(engine_no_allocation_test PRIVATE
  QUAVETTE_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples/effects")
