/*
 * Routes the vendor library's plain C profile callbacks to ServiceMethodTable objects. The two
 * static functions of Slot<N> have N compiled in and pass it to the SlotBase functions, which look
 * up slot N in m_slots and run the std::function of the object bound there. Constructing a
 * ServiceMethodTable binds it to the first free slot and destroying it frees that slot again. Its
 * handlers have to be assigned before the library calls in.
 */
#include "ServiceMethodTable.h"

#include <vobs/logger.h>

#include <exception>
#include <tuple>
#include <utility>

namespace vexord {

namespace {

// With SLOT_COUNT 10 the tuple holds Slot<0> to Slot<9>, and the pointers are returned in that
// order. The order matters: m_slots.at(N) must find the slot whose trampolines pass N.
template <size_t... I>
std::vector<ServiceMethodTable::SlotBase*> makeSlots(std::index_sequence<I...>) {
    // Slots live for the whole process; the vendor library may keep their
    // trampolines as long as the program runs.
    static std::tuple<ServiceMethodTable::Slot<I>...> slots;
    return {&std::get<I>(slots)...};
}

}  // namespace

std::vector<ServiceMethodTable::SlotBase*> ServiceMethodTable::m_slots =
    makeSlots(std::make_index_sequence<ServiceMethodTable::SLOT_COUNT>{});

ServiceMethodTable::SlotBase::SlotBase(decltype(sai_service_method_table_t::profile_get_value) getValue,
                                       decltype(sai_service_method_table_t::profile_get_next_value) getNextValue) {
    m_serviceMethodTable.profile_get_value = getValue;
    m_serviceMethodTable.profile_get_next_value = getNextValue;
}

ServiceMethodTable::SlotBase::~SlotBase() = default;

void ServiceMethodTable::SlotBase::setHandler(ServiceMethodTable* handler) { m_handler = handler; }

ServiceMethodTable* ServiceMethodTable::SlotBase::getHandler() const { return m_handler; }

const sai_service_method_table_t* ServiceMethodTable::SlotBase::getServiceMethodTable() const {
    return &m_serviceMethodTable;
}

const char* ServiceMethodTable::SlotBase::profileGetValue(size_t context, sai_switch_profile_id_t profileId,
                                                          const char* variable) noexcept {
    try {
        // at() turns an index outside the pool into an exception, caught below. The null check
        // covers a library that still calls after its ServiceMethodTable was destroyed.
        ServiceMethodTable* table = m_slots.at(context)->getHandler();
        if (table == nullptr) {
            VOBS_LOG_ERROR("slot %zu has no table bound, variable %s not served", context,
                           variable ? variable : "(null)");
            return nullptr;
        }
        if (!table->profileGetValue) {
            VOBS_LOG_ERROR("slot %zu: profileGetValue handler not set", context);
            return nullptr;
        }
        return table->profileGetValue(profileId, variable);
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("slot %zu: profileGetValue failed: %s", context, e.what());
    } catch (...) {
        VOBS_LOG_ERROR("slot %zu: profileGetValue failed: unknown exception", context);
    }
    return nullptr;
}

int ServiceMethodTable::SlotBase::profileGetNextValue(size_t context, sai_switch_profile_id_t profileId,
                                                      const char** variable, const char** value) noexcept {
    try {
        ServiceMethodTable* table = m_slots.at(context)->getHandler();
        if (table == nullptr) {
            VOBS_LOG_ERROR("slot %zu has no table bound", context);
            return -1;
        }
        if (!table->profileGetNextValue) {
            VOBS_LOG_ERROR("slot %zu: profileGetNextValue handler not set", context);
            return -1;
        }
        return table->profileGetNextValue(profileId, variable, value);
    } catch (const std::exception& e) {
        VOBS_LOG_ERROR("slot %zu: profileGetNextValue failed: %s", context, e.what());
    } catch (...) {
        VOBS_LOG_ERROR("slot %zu: profileGetNextValue failed: unknown exception", context);
    }
    return -1;
}

// The C signature has no context argument, so N alone tells the slots apart: a call into the
// function of Slot<3> arrives in SlotBase as context 3.
template <size_t N>
const char* ServiceMethodTable::Slot<N>::profileGetValue(sai_switch_profile_id_t profileId,
                                                         const char* variable) noexcept {
    try {
        VOBS_LOG_ENTER();
        return SlotBase::profileGetValue(N, profileId, variable);
    } catch (...) {
        return nullptr;  // the logger itself failed; nothing more to say
    }
}

template <size_t N>
int ServiceMethodTable::Slot<N>::profileGetNextValue(sai_switch_profile_id_t profileId, const char** variable,
                                                     const char** value) noexcept {
    try {
        VOBS_LOG_ENTER();
        return SlotBase::profileGetNextValue(N, profileId, variable, value);
    } catch (...) {
        return -1;
    }
}

ServiceMethodTable::ServiceMethodTable() {
    VOBS_LOG_ENTER();
    // Takes the lowest free slot: with slots 0 and 2 bound, the new object gets slot 1. The object
    // is reachable from here on, before its two std::functions are assigned, so the callbacks test
    // them for being empty.
    for (SlotBase* slot : m_slots) {
        if (slot->getHandler() == nullptr) {
            m_slot = slot;
            slot->setHandler(this);
            return;
        }
    }
    VOBS_LOG_THROW("no more available slots, max slots: %zu", m_slots.size());
}

ServiceMethodTable::~ServiceMethodTable() {
    // Only the binding ends. The slot and its function table stay allocated, so a pointer the
    // library kept remains valid and answers null or -1 until another object takes the slot.
    if (m_slot != nullptr) m_slot->setHandler(nullptr);
}

const sai_service_method_table_t* ServiceMethodTable::getServiceMethodTable() const {
    return m_slot->getServiceMethodTable();
}

}  // namespace vexord
