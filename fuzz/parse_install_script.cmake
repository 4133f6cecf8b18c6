# The install script parser of the installer setup.
quavette_fuzzer(fuzz_parse_install_script ${CMAKE_CURRENT_LIST_DIR}/fuzz_parse_install_script.cpp)
target_link_libraries(fuzz_parse_install_script PRIVATE setup_core)
set_target_properties(fuzz_parse_install_script PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
