# The installer: parser cases, the installation run in process with a
# recording window and Program Manager, the desktop peer, the batch program
# end to end, the forms under Xvfb and the distribution of Quavette.
quavette_gtest(setup_test
  ${CMAKE_CURRENT_LIST_DIR}/install_script_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drive_map_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_run_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progman_test.cpp)
target_link_libraries(setup_test PRIVATE setup_core)

if(TARGET setup)
  quavette_gtest(setup_batch_test ${CMAKE_CURRENT_LIST_DIR}/batch_test.cpp)
  target_link_libraries(setup_batch_test PRIVATE setup_core)
  target_compile_definitions(setup_batch_test PRIVATE SETUP_BINARY="$<TARGET_FILE:setup>")
  add_dependencies(setup_batch_test setup)
endif()

if(TARGET setup)
  add_test(NAME setup_forms_smoke
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/forms_smoke.sh $<TARGET_FILE:setup>)
  set_tests_properties(setup_forms_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 90
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp")
endif()

if(TARGET setup)
  add_test(NAME setup_dist COMMAND ${CMAKE_CURRENT_LIST_DIR}/dist_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(setup_dist PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
