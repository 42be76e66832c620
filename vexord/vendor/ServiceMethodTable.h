// Profile service methods handed to the vendor SAI library. The library's
// table holds two context-free C function pointers, so a fixed pool of
// static slots, each with its own pair of trampolines, binds them to one
// ServiceMethodTable object apiece.
#pragma once

extern "C" {
#include <sai.h>
}

#include <cstddef>
#include <functional>
#include <vector>

namespace vexord {

class ServiceMethodTable {
public:
    class SlotBase {
    public:
        SlotBase(decltype(sai_service_method_table_t::profile_get_value) getValue,
                 decltype(sai_service_method_table_t::profile_get_next_value) getNextValue);
        virtual ~SlotBase();

        void setHandler(ServiceMethodTable* handler);
        ServiceMethodTable* getHandler() const;
        const sai_service_method_table_t* getServiceMethodTable() const;

        // Called from the vendor library: they never throw. A free slot or
        // an unset handler answers null / -1 and logs the reason.
        static const char* profileGetValue(size_t context, sai_switch_profile_id_t profileId,
                                           const char* variable) noexcept;
        static int profileGetNextValue(size_t context, sai_switch_profile_id_t profileId, const char** variable,
                                       const char** value) noexcept;

    private:
        ServiceMethodTable* m_handler = nullptr;
        sai_service_method_table_t m_serviceMethodTable;
    };

    template <size_t N>
    class Slot : public SlotBase {
    public:
        Slot() : SlotBase(profileGetValue, profileGetNextValue) {}
        ~Slot() override = default;

    private:
        static const char* profileGetValue(sai_switch_profile_id_t profileId, const char* variable) noexcept;
        static int profileGetNextValue(sai_switch_profile_id_t profileId, const char** variable,
                                       const char** value) noexcept;
    };

    static constexpr size_t SLOT_COUNT = 10;

    // Throws "no more available slots, max slots: 10" when every slot is bound.
    ServiceMethodTable();
    virtual ~ServiceMethodTable();

    ServiceMethodTable(const ServiceMethodTable&) = delete;
    ServiceMethodTable& operator=(const ServiceMethodTable&) = delete;

    // Valid for the whole process; the trampolines of this table's slot.
    const sai_service_method_table_t* getServiceMethodTable() const;

    std::function<const char*(sai_switch_profile_id_t, const char*)> profileGetValue;
    std::function<int(sai_switch_profile_id_t, const char**, const char**)> profileGetNextValue;

private:
    SlotBase* m_slot = nullptr;

    static std::vector<SlotBase*> m_slots;
};

}  // namespace vexord
