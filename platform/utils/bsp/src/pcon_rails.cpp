// Rail and channel operations: codes to millivolts and back, set-points
// written complement first, currents averaged over 16 samples.
#include "bsp/hw_pcon.h"
#include "pcon_tables.h"

#include <cstdio>

namespace kavnos::platform::bsp {

namespace {

// Works in two units: 10-bit converter codes, where 1024 steps span 3000 mV, and millivolts on the
// rail itself. A rail call first finds the rail's first channel and nominal voltage, then reads or
// writes that channel's registers through the hwPconDev functions. Target and limit changes are
// checked against voltages read from the device before anything is written. The calls that take a
// card handle go through setByCard, which finds the register handle and rail table and passes them
// to the same setters.
constexpr uint32_t kVrefMv = 3000;
constexpr uint32_t kCodeMask = 0x3FF;
constexpr unsigned kCurrentSamples = 16;
constexpr uint32_t kCurrentOffset = 427;

// Masked to the 10-bit field, so code 0x200 pairs with 0x1FF.
uint32_t complementOf(uint32_t code) { return ~code & kCodeMask; }

// A channel set-point register read as rail millivolts; false on a failed read.
bool readRailMv(const tPconRegHandle& reg, unsigned channel, uint16_t nominal, int key, uint32_t* mv) {
    uint16_t code = PCON_READ_FAILED;
    if (hwPconDevReadChannelReg(reg, channel, key, &code) != 0 || code == PCON_READ_FAILED) return false;
    *mv = hwPconScaleDivider(PCON_SCALE_TO_RAIL, nominal, hwPconCodeToMv(code));
    return true;
}

// Undoes the reading path: down through the divider to the converter's level, then to a code.
// Rounding can cost a millivolt or so: 3300 mV on a 3300 mV rail becomes 2536 mV and code 866,
// which reads back as 3301 mV.
uint32_t railCode(uint32_t mv, uint16_t nominal, uint32_t offset) {
    return hwPconMvToCode(hwPconScaleDivider(PCON_SCALE_TO_ADC, nominal, mv), offset);
}

// Shared by the rail getters. The value still contains the rail's offset;
// hwPconGetRailTargetVoltage takes it off itself.
int getRailRegister(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail, int key,
                    uint32_t* mv) {
    uint8_t channel;
    uint16_t nominal;
    if (hwPconGetRailChannel(sysfsIndex, rails, rail, &channel, &nominal) != 0) return -1;
    return readRailMv(reg, channel, nominal, key, mv) ? 0 : -1;
}

// A set-point pair: the complement first, so the code never stands alone
// with a stale partner.
int writeSetPoint(const tPconRegHandle& reg, unsigned channel, int invKey, int key, uint32_t code) {
    // Joined with a bitwise OR so that both registers are written even if one write fails, and a
    // failure of either gives a nonzero result.
    return hwPconDevWriteChannelReg(reg, channel, invKey, complementOf(code)) |
           hwPconDevWriteChannelReg(reg, channel, key, code);
}

// Common path of both limit setters. A nonzero newTarget stands in for the target read from the
// device, which lets a caller set limits for a target it has yet to apply; 0 means use the
// programmed one.
int setLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail, uint32_t mv,
             bool over, uint32_t newTarget) {
    uint8_t channel;
    uint16_t nominal;
    if (hwPconGetRailChannel(sysfsIndex, rails, rail, &channel, &nominal) != 0) return -1;
    // Both readings guard the limit; without either, nothing is written.
    uint32_t measured, target;
    if (!readRailMv(reg, channel, nominal, PCON_MEASURED_VOLT, &measured) ||
        !readRailMv(reg, channel, nominal, PCON_VOLT_SET, &target)) {
        printf("PCON %d rail %s: cannot read its voltage, %s voltage limit not set\n", sysfsIndex,
               rails.rails[rail].name, over ? "over" : "under");
        return -1;
    }
    const uint32_t offset = rails.rails[rail].offsetMv;
    // Clamped, since an unsigned subtraction would wrap to a huge target. A target of 0 falls
    // outside the 1 to 750 band below, so mv is then used as given.
    target = target >= offset ? target - offset : 0;
    if (newTarget) target = newTarget;

    uint32_t limit = mv;
    // For targets of 1 to 750 mV the requested mv is replaced by a fixed distance of 60 mV from
    // the target. A target of 700 gives 760 over and 640 under, whatever was asked; at 800 the
    // request stands. An under limit for a target of 60 or less becomes 0.
    if (target >= 1 && target <= 750) limit = over ? target + 60 : (target > 60 ? target - 60 : 0);
    // The limit must lie more than 5 mV below the measured voltage, or it could trip the rail at
    // once. At 700 mV measured, 694 is accepted and 695 is refused.
    if (!over && limit + 5 >= measured) {
        printf("Ignoring request under voltage limit %u mv on rail %s\n", limit, rails.rails[rail].name);
        return -1;
    }
    // The mirror case: at 700 mV measured, 706 is accepted and 705 is refused.
    if (over && measured + 5 >= limit) {
        printf("Ignoring request over voltage limit %u mv exceeds current %u mv on rail %s\n", limit, measured,
               rails.rails[rail].name);
        return -1;
    }
    const uint32_t code = railCode(limit, nominal, offset);
    return over ? writeSetPoint(reg, channel, PCON_OVER_VOLT_SET_INV, PCON_OVER_VOLT_SET, code)
                : writeSetPoint(reg, channel, PCON_UNDER_VOLT_SET_INV, PCON_UNDER_VOLT_SET, code);
}

// The rails' PCON name for messages, from the environment card's table.
const char* pconName(const tPconRegHandle& reg) {
    // Matches on the first byte of the register handle and falls back to a plain "PCON", so
    // callers have a name to print in either case.
    const tPconDeviceInfo* table;
    const int count = pconCardTable(hwGetCardType(), &table);
    for (int i = 0; i < count; ++i)
        if (table[i].regHandle.bytes[0] == reg.bytes[0]) return table[i].name;
    return "PCON";
}

bool railInRange(const tPconRegHandle& reg, const tPconRailInfo& rails, unsigned rail) {
    if (rail < rails.railCount) return true;
    printf("%s: Rail %u is out of range\n", pconName(reg), rail);
    return false;
}

// Adds up the rail's first channel and the named channels whose master is that channel. With first
// channel 2 and channels 3 and 4 following it, the sum covers 2, 3 and 4. One failed channel fails
// the pass and leaves ma untouched, so a partial sum is not reported.
int railCurrentPass(const tPconRegHandle& reg, const tPconRailInfo& rails, unsigned rail, uint32_t* ma, bool verbose) {
    const uint8_t first = rails.rails[rail].firstChannel;
    uint32_t sum = 0;
    for (unsigned ch = 0; ch < rails.channelCount; ++ch) {
        const tPconChannelInfo& info = rails.channels[ch];
        if (!info.name || (ch != first && info.master != first)) continue;
        uint32_t channelMa;
        if (hwPconGetChannelCurrent(reg, ch, &channelMa, verbose) != 0) return -1;
        sum += channelMa;
    }
    *ma = sum;
    return 0;
}

}  // namespace

// Adding 512 before the division rounds to the nearest millivolt: code 1 gives 3 rather than 2.
// Bits above the 10-bit field are ignored.
uint32_t hwPconCodeToMv(uint32_t code) { return ((code & kCodeMask) * kVrefMv + 512) / 1024; }

uint32_t hwPconMvToCode(uint32_t mv, uint32_t offsetMv) {
    // Done in 64 bits because the product with 1024 can pass 32 bits. 3000 mV already comes to
    // 1024, one above the field, and is held at 1023.
    const uint64_t code = ((uint64_t(mv) + offsetMv) * 1024 + kVrefMv / 2) / kVrefMv;
    // Beyond the 10-bit field the register would keep only the low bits, a
    // far lower voltage than asked; the top code is the nearest it can hold.
    return code > kCodeMask ? kCodeMask : static_cast<uint32_t>(code);
}

// Converts between the rail's voltage and what the converter sees. The nominal voltage, not the
// value, picks the divider: none up to 3000 mV, 332/432 below 4500 mV, one half from there on. The
// added halves of the divisors round to nearest, so on a 5000 mV rail 5001 becomes 2501 and
// returns as 5002.
uint32_t hwPconScaleDivider(tPconScaleDirection direction, uint32_t nominalMv, uint32_t value) {
    if (nominalMv <= 3000) return value;
    const uint64_t v = value;
    if (nominalMv < 4500)
        return static_cast<uint32_t>(direction == PCON_SCALE_TO_RAIL ? (v * 432 + 166) / 332 : (v * 332 + 216) / 432);
    return static_cast<uint32_t>(direction == PCON_SCALE_TO_RAIL ? v * 2 : (v + 1) / 2);
}

// A rail is read and set through its first channel, so that channel's nominal voltage stands for
// the whole rail. The outputs are written only on success.
int hwPconGetRailChannel(int sysfsIndex, const tPconRailInfo& rails, unsigned rail, uint8_t* channel,
                         uint16_t* nominalMv) {
    if (rail >= rails.railCount) {
        printf("PCON %d voltage rail number %u invalid\n", sysfsIndex, rail);
        return -1;
    }
    const uint8_t first = rails.rails[rail].firstChannel;
    // The index is tested before the name, so channels is not read out of range. A channel without
    // a name counts as unused.
    if (first >= rails.channelCount || !rails.channels[first].name) {
        printf("PCON %d channel number %u invalid, count %d %s\n", sysfsIndex, first, rails.channelCount,
               rails.rails[rail].name);
        return -1;
    }
    *channel = first;
    *nominalMv = rails.channels[first].nominalMv;
    return 0;
}

int hwPconGetRailMeasuredVoltage(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                                 uint32_t* mv) {
    return getRailRegister(reg, sysfsIndex, rails, rail, PCON_MEASURED_VOLT, mv);
}

int hwPconGetRailTargetVoltage(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                               uint32_t* mv) {
    if (getRailRegister(reg, sysfsIndex, rails, rail, PCON_VOLT_SET, mv) != 0) return -1;
    // The offset was added when the set-point was written; taking it off gives the target as
    // requested, and clamping keeps a smaller reading from wrapping.
    const uint32_t offset = rails.rails[rail].offsetMv;
    *mv = *mv >= offset ? *mv - offset : 0;
    return 0;
}

int hwPconGetUnderVoltageLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                               uint32_t* mv) {
    return getRailRegister(reg, sysfsIndex, rails, rail, PCON_UNDER_VOLT_SET, mv);
}

int hwPconGetOverVoltageLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                              uint32_t* mv) {
    return getRailRegister(reg, sysfsIndex, rails, rail, PCON_OVER_VOLT_SET, mv);
}

// Moves a rail to mv after checking the trim allowance and the programmed limits, then walks the
// set-point there in small steps. A refused request returns -1 with no register written.
int hwPconSetTargetVoltage(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                           uint32_t mv) {
    uint8_t channel;
    uint16_t nominal;
    if (hwPconGetRailChannel(sysfsIndex, rails, rail, &channel, &nominal) != 0) return -1;
    uint16_t trimReg = PCON_READ_FAILED;
    if (hwPconDevReadChannelReg(reg, channel, PCON_VOLT_TRIM_ALLOWANCE, &trimReg) != 0 || trimReg == PCON_READ_FAILED) {
        // An unread allowance would pass as the widest one.
        printf("PCON %d rail %s: cannot read its trim allowance, target not set\n", sysfsIndex, rails.rails[rail].name);
        return -1;
    }
    // The low byte is a converter code, turned into millivolts with the fraction cut off. 0x22 is
    // 34, giving 99 mV, so a 1000 mV rail accepts 901 to 1099.
    const uint32_t trim = ((trimReg & 0xFFu) * kVrefMv) >> 10;
    // The lower bound adds trim to mv instead of subtracting it from nominal, which would wrap
    // when trim is the larger.
    if (mv > nominal + trim || mv + trim < nominal) {
        printf("Target voltage %u mv is not allowed on rail %s, max trim +/-%u\n", mv, rails.rails[rail].name, trim);
        return -1;
    }

    // A target at or beyond a limit trips the rail; a limit of 0 mV is one
    // that was never programmed.
    uint32_t under = 0, over = 0;
    // A limit that cannot be read becomes 0 as well, and so does not hold the target back.
    if (!readRailMv(reg, channel, nominal, PCON_UNDER_VOLT_SET, &under)) under = 0;
    if (!readRailMv(reg, channel, nominal, PCON_OVER_VOLT_SET, &over)) over = 0;
    // Equality is refused too: limits of 900 and 1100 leave 901 to 1099.
    if ((under && mv <= under) || (over && mv >= over)) {
        printf("Target voltage %u mv is not allowed on rail %s, outside its limits %u mv and %u mv\n", mv,
               rails.rails[rail].name, under, over);
        return -1;
    }

    const uint32_t code = railCode(mv, nominal, rails.rails[rail].offsetMv);
    uint16_t current = PCON_READ_FAILED;
    hwPconDevReadChannelReg(reg, channel, PCON_VOLT_SET, &current);
    // Without a known starting point there is nothing to step from, so the goal is written in one
    // go.
    if (current == PCON_READ_FAILED) return writeSetPoint(reg, channel, PCON_VOLT_SET_INV, PCON_VOLT_SET, code);

    // Small steps, so the rail never jumps by more than 3 codes at once.
    int now = current & kCodeMask;
    const int goal = static_cast<int>(code);
    const int step = goal > now ? 3 : -3;
    int result = 0;
    // Takes the whole steps of 3 and leaves any remainder to the write after the loop. From 341 to
    // 349 the codes are 344, 347 and then 349; going back they are 346, 343 and 341. If the code
    // is already at the goal, nothing is written and the result is 0.
    for (int i = 0, steps = (goal > now ? goal - now : now - goal) / 3; i < steps; ++i) {
        now += step;
        // A failed write does not stop the walk; it only makes the final result nonzero.
        result |= writeSetPoint(reg, channel, PCON_VOLT_SET_INV, PCON_VOLT_SET, static_cast<uint32_t>(now));
    }
    if (now != goal) result |= writeSetPoint(reg, channel, PCON_VOLT_SET_INV, PCON_VOLT_SET, code);
    return result;
}

int hwPconSetUnderVoltageLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                               uint32_t mv, uint32_t targetMv) {
    return setLimit(reg, sysfsIndex, rails, rail, mv, false, targetMv);
}

int hwPconSetOverVoltageLimit(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                              uint32_t mv, uint32_t targetMv) {
    return setLimit(reg, sysfsIndex, rails, rail, mv, true, targetMv);
}

// One pass over the rail's channels. Each channel's value is already the mean of 16 samples from
// hwPconGetChannelCurrent.
int hwPconGetRailCurrent(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                         uint32_t* ma, bool verbose) {
    (void)sysfsIndex;
    if (!railInRange(reg, rails, rail)) return -1;
    return railCurrentPass(reg, rails, rail, ma, verbose);
}

int hwPconGetRailCurrentAveraged(const tPconRegHandle& reg, int sysfsIndex, const tPconRailInfo& rails, unsigned rail,
                                 uint32_t* ma, bool verbose) {
    (void)sysfsIndex;
    if (!railInRange(reg, rails, rail)) return -1;
    uint64_t total = 0;
    // Sixteen passes of 16 samples each, so 256 register reads per channel. The shift by 4 below
    // is the division by kCurrentSamples, and the two must change together. Details are printed
    // for the first pass only.
    for (unsigned pass = 0; pass < kCurrentSamples; ++pass) {
        uint32_t sum;
        if (railCurrentPass(reg, rails, rail, &sum, verbose && pass == 0) != 0) return -1;
        total += sum;
    }
    *ma = static_cast<uint32_t>(total >> 4);
    return 0;
}

namespace {

// Finds the device for a card handle and calls setter with its register handle, index and rail
// table. An unknown index or a nonzero card instance gives -1 without the setter being called.
template <typename Setter>
int setByCard(tHwCardHandle handle, unsigned sysfsIndex, Setter setter) {
    const tPconDeviceInfo* row = hwPconFindDevice(handle, sysfsIndex, true);
    if (!row) {
        if (hwHandleInstance(handle) != 0)
            printf("Invalid instance id %d\n", static_cast<int>(hwHandleInstance(handle)));
        printf("No device at index %u for %s\n", sysfsIndex, hwCardDescription(handle).c_str());
        return -1;
    }
    return setter(row->regHandle, static_cast<int>(sysfsIndex), hwPconGetRailInfo(handle, sysfsIndex));
}

}  // namespace

int hwPconSetRailTargetVoltage(tHwCardHandle handle, unsigned sysfsIndex, unsigned rail, uint32_t mv) {
    return setByCard(handle, sysfsIndex, [&](const tPconRegHandle& reg, int index, const tPconRailInfo& rails) {
        return hwPconSetTargetVoltage(reg, index, rails, rail, mv);
    });
}

int hwPconSetRailUnderVoltage(tHwCardHandle handle, unsigned sysfsIndex, unsigned rail, uint32_t mv,
                              uint32_t targetMv) {
    return setByCard(handle, sysfsIndex, [&](const tPconRegHandle& reg, int index, const tPconRailInfo& rails) {
        return hwPconSetUnderVoltageLimit(reg, index, rails, rail, mv, targetMv);
    });
}

int hwPconSetRailOverVoltage(tHwCardHandle handle, unsigned sysfsIndex, unsigned rail, uint32_t mv, uint32_t targetMv) {
    return setByCard(handle, sysfsIndex, [&](const tPconRegHandle& reg, int index, const tPconRailInfo& rails) {
        return hwPconSetOverVoltageLimit(reg, index, rails, rail, mv, targetMv);
    });
}

// Keeps the steps apart so that verbose can print each one. Unlike hwPconCodeToMv it cuts the
// fraction off: code 700 gives 2050 mV here and 2051 there, before the divider for nominalMv is
// applied.
int hwPconGetChannelVoltage(const tPconRegHandle& reg, unsigned channel, uint32_t* mv, uint32_t nominalMv,
                            bool verbose) {
    uint16_t code = PCON_READ_FAILED;
    if (hwPconDevReadChannelReg(reg, channel, PCON_MEASURED_VOLT, &code) != 0 || code == PCON_READ_FAILED) return -1;
    const uint32_t mult = uint32_t(code) * kVrefMv;
    const uint32_t div = mult >> 10;
    *mv = hwPconScaleDivider(PCON_SCALE_TO_RAIL, nominalMv, div);
    if (verbose) {
        printf("channel %u:  hwVoltage 0x%04x ", channel, code);
        printf("mult VREF 0x%08x ", mult);
        printf("div 0x%08x ", div);
        printf("answer %umV\n", *mv);
    }
    return 0;
}

// Averages 16 samples of one channel in milliamps, scaled by the channel's own ratio register. One
// unreadable sample fails the whole call, and ma is then left alone.
int hwPconGetChannelCurrent(const tPconRegHandle& reg, unsigned channel, uint32_t* ma, bool verbose) {
    uint16_t scale = PCON_READ_FAILED;
    if (hwPconDevReadChannelReg(reg, channel, PCON_CURRENT_MULTIPLIER, &scale) != 0 || scale == PCON_READ_FAILED)
        return -1;
    // The high byte multiplies and the low byte divides, so 0x010A means 1/10.
    const uint64_t multiplier = scale >> 8;
    const uint64_t divisor = scale & 0xFF;
    // A divisor of 0 would crash the division below, so the current is reported as unknown
    // instead.
    if (divisor == 0) {
        printf("channel %u: current_multiplier_reg divisor is 0 (0x%04x), current unknown\n", channel, scale);
        return -1;
    }
    uint64_t sum = 0;
    for (unsigned i = 0; i < kCurrentSamples; ++i) {
        uint16_t sample = PCON_READ_FAILED;
        if (hwPconDevReadChannelReg(reg, channel, PCON_MEASURED_CURRENT, &sample) != 0 || sample == PCON_READ_FAILED)
            return -1;
        // Samples below the offset count as 0 instead of wrapping. Sample 527 leaves 100; times
        // 3000000 and the ratio 1/10 that is 30000000, and the shift by 10 gives 29296 mA.
        const uint64_t value = sample < kCurrentOffset ? 0 : sample - kCurrentOffset;
        const uint64_t vref = value * kVrefMv * 1000;
        // Needs 64 bits: already at 100 counts, vref is 300000000, and a multiplier of 15 would
        // overflow 32 bits.
        const uint64_t scaled = vref * multiplier;
        const uint64_t divided = scaled / divisor;
        const uint64_t answer = divided >> 10;
        if (verbose) {
            printf("sub iOffs 0x%04lx ", static_cast<unsigned long>(value));
            printf("mult VREF*1000 0x%lx ", static_cast<unsigned long>(vref));
            printf("mult(%u/%u) 0x%lx ", unsigned(multiplier), unsigned(divisor), static_cast<unsigned long>(scaled));
            printf("div 0x%lx ", static_cast<unsigned long>(divided));
            printf("answer %lumA\n", static_cast<unsigned long>(answer));
        }
        sum += answer;
    }
    *ma = static_cast<uint32_t>(sum >> 4);
    if (verbose) {
        printf("Current SUM %umA\n", static_cast<unsigned>(sum));
        printf("answer %umA\n", *ma);
    }
    return 0;
}

// Unpacks one register: bit 0 is master, bit 1 enabled and the high byte slaveOf. 0x0502 reads as
// enabled, not a master, slaveOf 5. The outputs keep their old values if the read fails.
int hwPconGetChannelState(const tPconRegHandle& reg, unsigned channel, uint8_t* enabled, uint8_t* master,
                          uint8_t* slaveOf) {
    uint16_t misc = PCON_READ_FAILED;
    if (hwPconDevReadChannelReg(reg, channel, PCON_MISC, &misc) != 0 || misc == PCON_READ_FAILED) return -1;
    *master = misc & 1;
    *enabled = (misc >> 1) & 1;
    *slaveOf = static_cast<uint8_t>(misc >> 8);
    return 0;
}

// Addressed by index alone, without a card handle. A failure also sets mv to 0, which the other
// getters here do not do.
int hwPconGetImbvVoltage(unsigned sysfsIndex, uint32_t* mv) {
    const uint16_t code = hwPconReadReg(sysfsIndex, PCON_IMB_VOLT_VALUE);
    if (code == PCON_READ_FAILED) {
        *mv = 0;
        return -1;
    }
    *mv = static_cast<uint32_t>(hwPconCodeToMv(code) * 5.016064257028112);
    return 0;
}

// Joins two 16-bit registers: a high word of 1 and a low word of 0x5180 make 86400 seconds. If
// either half cannot be read the call fails and seconds is not written.
int hwPconGetUpTimer(unsigned sysfsIndex, uint32_t* seconds) {
    const uint16_t lsw = hwPconReadReg(sysfsIndex, PCON_UP_TIMER_LSW);
    const uint16_t msw = hwPconReadReg(sysfsIndex, PCON_UP_TIMER_MSW);
    if (lsw == PCON_READ_FAILED || msw == PCON_READ_FAILED) return -1;
    *seconds = (uint32_t(msw) << 16) | lsw;
    return 0;
}

namespace {

// Replaces the two low bits and keeps the others. Nothing is written when the read fails, as the
// other bits would then be unknown.
int setSpiSelectBits(unsigned sysfsIndex, uint16_t bits) {
    const uint16_t value = hwPconReadReg(sysfsIndex, PCON_SPI_SELECT);
    if (value == PCON_READ_FAILED) return -1;
    return hwPconWriteReg(sysfsIndex, PCON_SPI_SELECT, (value & ~3u) | bits);
}

}  // namespace

// Sets bit 0 alone, while hwPconSetSpiMux sets both bits. Since the old pair is cleared first,
// asking for the host here after the mux was set also drops bit 1.
int hwPconSetSpiSelect(unsigned sysfsIndex, bool host) { return setSpiSelectBits(sysfsIndex, host ? 1 : 0); }

int hwPconSetSpiMux(unsigned sysfsIndex, bool host) { return setSpiSelectBits(sysfsIndex, host ? 3 : 0); }

}  // namespace kavnos::platform::bsp
