# The offline run over 32768 events, and the whole quavette offline command.
add_executable(bench_offline ${CMAKE_CURRENT_LIST_DIR}/bench_offline.cpp)
target_link_libraries(bench_offline PRIVATE quavette_shell benchmark::benchmark)
target_compile_definitions(bench_offline PRIVATE
  QUAVETTE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  QUAVETTE_BINARY="$<TARGET_FILE:quavette>")
add_dependencies(bench_offline quavette)
quavette_warnings(bench_offline)
