# Sanitizers apply to the whole tree so that the module, the platform and the
# tests are instrumented alike.
if(VEL_SANITIZE)
  list(JOIN VEL_SANITIZE "," _vel_sanitizers)
  add_compile_options(-fsanitize=${_vel_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_vel_sanitizers})
endif()

# Fuzzing sees the coverage of the module and the platform, not only of the
# fuzz targets themselves. Optimized, as fuzzing builds are: without it every
# inline function of the standard library is a call of its own, counted for
# coverage, and an input runs many times slower; the sanitizers check the same.
if(VEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link -O1)
endif()
