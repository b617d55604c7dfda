// The Windows library entry. Loading runs only the C and C++ run-time's own
// initialisation and this: the plug-in needs no thread attach and detach
// notifications, so it turns them off.
#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
        // Fails in a DLL with static TLS, which the mingw run-time adds; the
        // notifications then keep coming, which is harmless, so the load must
        // not fail for it.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
#endif
