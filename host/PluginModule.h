// Loading an indicator plug-in as the host does: the module by path, then its
// Execute by its plain name.
#pragma once

#include "host/KXBaseData.h"

#include <string>

class CPluginModule
{
public:
    using ExecuteFunction = void (*)(CKXBaseData*);

    // Loads the module at `path`, a UTF-8 name on every system. On failure
    // the module is not loaded and Error() says why (the path and the
    // loader's reason, in UTF-8).
    explicit CPluginModule(const std::string& path);
    CPluginModule(CPluginModule&& other) noexcept;
    CPluginModule& operator=(CPluginModule&& other) noexcept;
    CPluginModule(const CPluginModule&) = delete;
    CPluginModule& operator=(const CPluginModule&) = delete;
    // Unloads the module; its functions must no longer be called.
    ~CPluginModule();

    bool Loaded() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // The address of the exported `name`, or null (with Error() set) when the
    // module is not loaded or does not export it.
    void* Symbol(const std::string& name);

    // Gives the module up without unloading it: its code stays in the
    // process for the process's life (a thread of its own still runs it).
    void KeepLoaded() { handle_ = nullptr; }

    // The module's Execute, or null with Error() set.
    ExecuteFunction Execute() { return reinterpret_cast<ExecuteFunction>(Symbol("Execute")); }

private:
    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
};
