quavette_gtest(ports_test ${CMAKE_CURRENT_LIST_DIR}/ports_test.cpp)
target_link_libraries(ports_test PRIVATE quavette_kit)
