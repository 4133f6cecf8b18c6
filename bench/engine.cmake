# Engine runs: nanoseconds per executed instruction and per note, through the
# example effects and a synthetic straight-line effect, with the allocations
# of the runs counted (the program replaces the global operator new).
add_executable(bench_engine ${CMAKE_CURRENT_LIST_DIR}/bench_engine.cpp)
target_link_libraries(bench_engine PRIVATE quavette_language benchmark::benchmark)
target_compile_definitions(bench_engine PRIVATE
  QUAVETTE_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples/effects")
quavette_warnings(bench_engine)
target_include_directories(bench_engine PRIVATE ${PROJECT_SOURCE_DIR}/tests)
