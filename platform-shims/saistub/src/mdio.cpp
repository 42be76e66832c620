// MDIO registers of libsai: clause 45 and clause 22 register files per
// switch, 16 bits wide, kept across warm boot.
#include "call.h"
#include "engine.h"

namespace saistub {
namespace detail {
namespace {

// Reads and writes runs of MDIO registers, kept per switch in two maps keyed by device and
// register number. The four public functions differ in the operation they announce and in the map
// they choose, and share one read and one write routine. Both pass through the range check here,
// which also resolves the switch, before they touch g.switches.
sai_status_t mdioCheck(Call& call, sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, const void* val,
                       uint32_t regLimit) {
    if (!call.onSwitch(sw)) return call.status();
    // Comparing n with the room left avoids an overflow in reg + n, and testing reg first keeps
    // the subtraction from wrapping. With a limit of 32, reg 30 allows n of 2 but not 3.
    if (!val || n == 0 || dev > 31 || reg >= regLimit || n > regLimit - reg) return SAI_STATUS_INVALID_PARAMETER;
    return SAI_STATUS_SUCCESS;
}

sai_status_t mdioReadImpl(Op op, bool cl22, sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, uint32_t* val) {
    Call call(op, SAI_OBJECT_TYPE_SWITCH);
    sai_status_t s = mdioCheck(call, sw, dev, reg, n, val, cl22 ? 32 : 0x10000);
    if (s != SAI_STATUS_SUCCESS) return s;
    auto& regs = cl22 ? g.switches[sw].cl22 : g.switches[sw].cl45;
    for (uint32_t i = 0; i < n; i++) {
        auto it = regs.find({dev, reg + i});
        // A register that was not written reads as 0, and find adds no element for it.
        val[i] = it == regs.end() ? 0 : it->second;
    }
    return SAI_STATUS_SUCCESS;
}

sai_status_t mdioWriteImpl(Op op, bool cl22, sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n,
                           const uint32_t* val) {
    Call call(op, SAI_OBJECT_TYPE_SWITCH);
    sai_status_t s = mdioCheck(call, sw, dev, reg, n, val, cl22 ? 32 : 0x10000);
    if (s != SAI_STATUS_SUCCESS) return s;
    // The values are checked before the first store, so one bad value leaves the registers
    // unchanged.
    for (uint32_t i = 0; i < n; i++)
        if (val[i] > 0xffff)  // MDIO registers are 16 bits wide
            return SAI_STATUS_INVALID_PARAMETER;
    auto& regs = cl22 ? g.switches[sw].cl22 : g.switches[sw].cl45;
    for (uint32_t i = 0; i < n; i++) regs[{dev, reg + i}] = val[i];
    return SAI_STATUS_SUCCESS;
}

}  // namespace
}  // namespace detail

using namespace detail;

sai_status_t mdioRead(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, uint32_t* val) {
    return mdioReadImpl(Op::MdioRead, false, sw, dev, reg, n, val);
}

sai_status_t mdioWrite(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, const uint32_t* val) {
    return mdioWriteImpl(Op::MdioWrite, false, sw, dev, reg, n, val);
}

sai_status_t mdioCl22Read(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, uint32_t* val) {
    return mdioReadImpl(Op::MdioCl22Read, true, sw, dev, reg, n, val);
}

sai_status_t mdioCl22Write(sai_object_id_t sw, uint32_t dev, uint32_t reg, uint32_t n, const uint32_t* val) {
    return mdioWriteImpl(Op::MdioCl22Write, true, sw, dev, reg, n, val);
}

}  // namespace saistub
