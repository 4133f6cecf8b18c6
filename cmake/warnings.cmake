# The one place where warnings are set. Every target of ours calls
# quavette_warnings(); exceptions are listed here with their reason.
function(quavette_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
  if(QUAVETTE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Third-party headers (FLTK, GoogleTest) are included as system headers so
# that their own warnings do not count against ours.
