# Warnings that every target of the project builds with.
add_library(vel_warnings INTERFACE)
target_compile_options(vel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                              -Wold-style-cast -Wcast-align -Woverloaded-virtual)
if(VEL_WARNINGS_AS_ERRORS)
  target_compile_options(vel_warnings INTERFACE -Werror)
endif()
