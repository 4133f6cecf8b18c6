# The effect loader on arbitrary files, then the loaded effect run through
# every entry point; seeds in corpus/load_effect (the example effects and a
# few files at the edges of the line rules and limits).
quavette_fuzzer(fuzz_load_effect ${CMAKE_CURRENT_LIST_DIR}/fuzz_load_effect.cpp)
target_link_libraries(fuzz_load_effect PRIVATE quavette_language)
