add_executable(quavette
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_command.cpp)
target_include_directories(quavette PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(quavette PRIVATE quavette_shell)
quavette_warnings(quavette)
