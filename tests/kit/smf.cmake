# SMF codec tests: the codec's own cases, the corpus of malformed files, and
# files checked by readers that are not ours (python3-mido, midicsv).
quavette_gtest(smf_test
  ${CMAKE_CURRENT_LIST_DIR}/smf_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smf_corpus_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/smf_external_test.cpp)
target_link_libraries(smf_test PRIVATE quavette_kit)
target_compile_definitions(smf_test PRIVATE
  QUAVETTE_SMF_CORPUS="${CMAKE_CURRENT_LIST_DIR}/smf_corpus"
  QUAVETTE_SMF_EXTERNAL_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/smf_external.py")
