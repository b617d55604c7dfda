// Tiny libraries that test plug-ins need and the loader cannot find
// (tests/CMakeLists.txt builds them where no search looks): TinyBase, and
// with NEEDS_ANOTHER TinyValue, which takes TinyBase from the other.
#if defined(_WIN32)
#define TINY_EXPORT __declspec(dllexport)
#else
#define TINY_EXPORT __attribute__((visibility("default")))
#endif

#if defined(NEEDS_ANOTHER)
extern "C" int TinyBase();
extern "C" TINY_EXPORT int TinyValue()
{
    return TinyBase() + 1;
}
#else
extern "C" TINY_EXPORT int TinyBase()
{
    return 41;
}
#endif
