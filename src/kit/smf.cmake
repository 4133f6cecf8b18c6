# Standard MIDI File codec: windowed track reader and format-0 writer.
add_library(quavette_kit_smf STATIC
  ${CMAKE_CURRENT_LIST_DIR}/smf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detail/smf_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/detail/smf_writer.cpp)
target_include_directories(quavette_kit_smf PUBLIC ${PROJECT_SOURCE_DIR}/src)
quavette_warnings(quavette_kit_smf)
target_link_libraries(quavette_kit INTERFACE quavette_kit_smf)
