// The start of a public call on the object state.
#pragma once

#include "hooks.h"
#include "store.h"

namespace saistub::detail {

#define CHECK_INIT()                                         \
    do {                                                     \
        if (!g.initialized) return SAI_STATUS_UNINITIALIZED; \
    } while (0)

// The start of a public call on the object state: the hook first (a blocked
// call holds no lock), then g_mutex for the rest of the call, then the check
// that the library is initialized. status() is the first step that failed;
// the lookups record why they found nothing, and find nothing once failed.
class Call {
public:
    Call(Op op, sai_object_type_t type, uint32_t n = 0, const sai_attribute_t* attrs = nullptr)
        : m_status(hook(op, type, n, attrs)) {
        if (m_status != SAI_STATUS_SUCCESS) return;
        m_lock = std::unique_lock<std::recursive_mutex>(g_mutex);
        if (!g.initialized) m_status = SAI_STATUS_UNINITIALIZED;
    }

    bool ok() const { return m_status == SAI_STATUS_SUCCESS; }
    sai_status_t status() const { return m_status; }

    bool onSwitch(sai_object_id_t sw) {
        if (ok()) m_status = checkSwitch(sw);
        return ok();
    }

    Object* object(sai_object_type_t t, sai_object_id_t id) {
        Object* o = ok() ? findTyped(t, id) : nullptr;
        if (ok() && !o) m_status = SAI_STATUS_INVALID_OBJECT_ID;
        return o;
    }

    Object* entry(const sai_object_meta_key_t& mk) { return ok() ? findEntry(mk, m_status) : nullptr; }
    Object* forStats(const sai_object_meta_key_t& mk) { return ok() ? findForStats(mk, m_status) : nullptr; }

private:
    sai_status_t m_status;
    std::unique_lock<std::recursive_mutex> m_lock;
};

}  // namespace saistub::detail
