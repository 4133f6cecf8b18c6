# The output queue and its flushes.
add_library(quavette_live_output STATIC ${CMAKE_CURRENT_LIST_DIR}/output_queue.cpp)
target_include_directories(quavette_live_output PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quavette_live_output PUBLIC quavette_kit quavette_engine)
quavette_warnings(quavette_live_output)
target_link_libraries(quavette_live INTERFACE quavette_live_output)
