# vel_links_whole(TARGET): a shared library names every library it calls into,
# so that it links with nothing left undefined. Under the sanitizers their
# run time comes from the executable, not from the library.
function(vel_links_whole target)
  if(NOT VEL_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
