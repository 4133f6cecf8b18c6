# SMF codec read and write throughput (MB/s).
add_executable(bench_smf ${CMAKE_CURRENT_LIST_DIR}/bench_smf.cpp)
target_link_libraries(bench_smf PRIVATE quavette_kit benchmark::benchmark)
quavette_warnings(bench_smf)
