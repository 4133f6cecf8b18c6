add_library(quavette_shell_app STATIC ${CMAKE_CURRENT_LIST_DIR} / application.cpp)
    target_link_libraries(quavette_shell_app PUBLIC quavette_language quavette_engine quavette_ui
                              quavette_transport quavette_live quavette_kit)
        quavette_warnings(quavette_shell_app)
            target_link_libraries(quavette_shell INTERFACE quavette_shell_app)
