# The SMF reader on arbitrary files; seeds in corpus/read_smf (the malformed
# corpus of tests/kit/smf_corpus and a few valid files).
quavette_fuzzer(fuzz_read_smf ${CMAKE_CURRENT_LIST_DIR}/fuzz_read_smf.cpp)
target_link_libraries(fuzz_read_smf PRIVATE quavette_kit)
