// The SAI C API of the client library, reached privately: the program also
// links the vendor library, which exports the same C names, so the client's
// library is loaded with RTLD_LOCAL and its entry points looked up by hand.
// Neither library interposes on the other.
#pragma once

extern "C" {
#include <sai.h>
}

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace vexord::drill {

class ClientSaiApi {
public:
    using InitializeFn = sai_status_t (*)(uint64_t, const sai_service_method_table_t*);
    using QueryFn = sai_status_t (*)(sai_api_t, void**);
    using UninitializeFn = sai_status_t (*)();

    explicit ClientSaiApi(const std::string& path) {
        m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) throw std::runtime_error("cannot load the client SAI library: " + std::string(dlerror()));
        initialize = lookup<InitializeFn>("sai_api_initialize");
        query = lookup<QueryFn>("sai_api_query");
        uninitialize = lookup<UninitializeFn>("sai_api_uninitialize");
    }
    // The library stays loaded: its threads and tables may outlive this
    // object until the process ends.
    ~ClientSaiApi() = default;

    ClientSaiApi(const ClientSaiApi&) = delete;
    ClientSaiApi& operator=(const ClientSaiApi&) = delete;

    template <typename T>
    T* api(sai_api_t id) const {
        void* table = nullptr;
        query(id, &table);
        return static_cast<T*>(table);
    }

    InitializeFn initialize = nullptr;
    QueryFn query = nullptr;
    UninitializeFn uninitialize = nullptr;

private:
    template <typename Fn>
    Fn lookup(const char* name) {
        void* p = dlsym(m_handle, name);
        if (!p) throw std::runtime_error(std::string("client SAI library lacks ") + name);
        return reinterpret_cast<Fn>(p);
    }

    void* m_handle = nullptr;
};

}  // namespace vexord::drill
