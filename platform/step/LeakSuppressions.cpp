// Under the leak checker: OpenCASCADE keeps objects for the life of the
// process (its STEP editors, tables and drivers, made once) and frees none of
// them at exit. They are not ours to free, so its libraries are not checked.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_LEAK_CHECKED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define VEL_LEAK_CHECKED 1
#endif

#ifdef VEL_LEAK_CHECKED
// Quiet about it: what a program writes on standard error stays its own.
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libTKernel.so\nleak:libTKXSBase.so\nleak:libTKSTEP.so\nleak:libTKSTEPBase.so\n"
         "leak:libTKXDESTEP.so\nleak:libTKXCAF.so\nleak:libTKVCAF.so\nleak:libTKLCAF.so\n";
}
#endif
