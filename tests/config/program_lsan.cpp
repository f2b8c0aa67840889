// Leak checking of the program test: Qt Quick keeps the textures of its pictures and
// control icons in caches it never frees. Full stacks (the Qt libraries have no frame
// pointers) let the suppressions name those libraries; our own code stays checked.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt5Quick.so\n"
           "leak:libQt5QuickControls2.so\n"
           "leak:libQt5QuickTemplates2.so\n";
}
