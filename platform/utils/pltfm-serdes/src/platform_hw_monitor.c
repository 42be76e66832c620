/*
 * The transceiver monitor: follows module insertion and removal, bounces a
 * port through its administrative state when a different module arrives,
 * records the port states the SDK reports, and drives the transmitter
 * lanes of optical modules.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pi_log.h"
#include "platform_hw.h"
#include "platform_internal.h"

/* Turns a state number into its mask within port_state_ar. */
#define STATE_BIT(s) (1u << (s))

/* Ports this monitor set administratively down, guarded by mutex: only
 * those are set up again, so an operator's "down" is never undone. */
static uint8_t port_admin_down_ar[PLTFM_MAX_PHY_PORTS + 1];

/* Carries out one half of the bounce. Down is written only for a port now configured up, and marks
   it; up is written only for a marked port. Call without mutex, which is taken here for the tables
   and released around the database calls. */
void pltfm_transceiver_hw_oir_action(int phy_port, pltfm_act_e act) {
    char key[64];
    pthread_mutex_lock(&mutex);
    snprintf(key, sizeof(key), "PORT|%s", port_ar[phy_port].intf_name);
    int ours = port_admin_down_ar[phy_port];
    /* The mark is read and cleared under one hold of the lock, so of two simultaneous calls only
       one writes "up". */
    if (act == PLTFM_ACT_ADMIN_UP) port_admin_down_ar[phy_port] = 0;
    pthread_mutex_unlock(&mutex);

    if (act == PLTFM_ACT_ADMIN_UP) {
        if (ours && pltfm_redis_write(PLTFM_CONFIG_DB, key, "admin_status", "up") != PLTFM_SUCCESS)
            PI_LOG("Port %d admin up failed", phy_port - 1);
        return;
    }
    /* Actions other than up and down have no effect. */
    if (act != PLTFM_ACT_ADMIN_DOWN) return;

    char admin[8];
    pltfm_redis_req_t req = {PLTFM_CONFIG_DB, key, "admin_status"};
    /* A port that is already down, or whose status cannot be read, stays unmarked, so a later up
       leaves it alone. */
    if (pltfm_redis_read(req, admin, sizeof(admin)) != PLTFM_SUCCESS || admin[0] != 'u') return;
    /* Marked before the write: the SDK's port-down may follow at once. */
    pthread_mutex_lock(&mutex);
    port_admin_down_ar[phy_port] = 1;
    pthread_mutex_unlock(&mutex);
    if (pltfm_redis_write(PLTFM_CONFIG_DB, key, "admin_status", "down") != PLTFM_SUCCESS) {
        PI_LOG("Port %d admin down failed", phy_port - 1);
        /* The port was not taken down, so the mark must go, or a later up would write a status
           this monitor had not changed. */
        pthread_mutex_lock(&mutex);
        port_admin_down_ar[phy_port] = 0;
        pthread_mutex_unlock(&mutex);
    }
}

/* Reads one EEPROM byte of the port at page/offset; 1 on success. */
static int read_byte(const pltfm_port_t* port, uint8_t page, uint8_t offset, uint8_t* out) {
    /* After a 0 the output byte must not be used: it may be unset or zero. */
    return pltfm_eeprom_get_from_i2c(*port, page, offset, out, 1) == PLTFM_SUCCESS;
}

/* Works out which media lanes serve the port's host lanes. It reads a selector for each of the
   eight lanes, looks up the lane counts of the selected application and adds up the media lanes
   used by the groups before it. Any failure returns 0, an empty mask that changes no lane. Takes
   mutex briefly, so call without it. */
uint8_t pltfm_transceiver_get_media_lane_mask(int phy_port) {
    pltfm_port_t port;
    pthread_mutex_lock(&mutex);
    port = port_ar[phy_port];
    pthread_mutex_unlock(&mutex);
    int p = phy_port - 1;

    uint8_t def;
    if (!read_byte(&port, 0, 88, &def)) {
        PI_LOG("Get media lane count Failed For Port %d!!", p);
        return 0;
    }
    PI_LOG("Port %d default lane count 0x%02x", p, def);

    int app_counts[16];
    /* Counts are read once per application code; -1 marks a code not read yet, since 0 is a
       possible count. Codes have four bits, hence sixteen slots. */
    for (int i = 0; i < 16; i++) app_counts[i] = -1;
    struct {
        int host_start, host_count, media_start, media_count;
    } lanes[8];
    /* media_start is the first media lane of the current group, and assigned the number of its
       host lanes passed so far. */
    int media_start = 0, assigned = 0;
    for (int i = 0; i < 8; i++) {
        uint8_t sel;
        if (!read_byte(&port, 0x10, (uint8_t)(145 + i), &sel)) {
            PI_LOG("Get appsel lane %d Failed For Port %d!!", i, p);
            return 0;
        }
        PI_LOG("appsel lane %d = 0x%02x For Port %d", i, sel, p);
        /* The upper four bits are the application code and bits 1 to 3 the first host lane: 0x18
           is application 1 starting at host lane 4. */
        int code = sel >> 4;
        if (app_counts[code] < 0) {
            uint8_t counts;
            /* Codes up to 8 are found on page 0, the rest on page 1, four bytes apart: code 1 is
               read at offset 88, code 8 at 116 and code 9 at page 1, offset 225. */
            int ok = code <= 8 ? read_byte(&port, 0, (uint8_t)(84 + 4 * code), &counts)
                               : read_byte(&port, 1, (uint8_t)(189 + 4 * code), &counts);
            if (!ok) {
                PI_LOG("Get lane count %d Failed For Port %d!!", code, p);
                return 0;
            }
            PI_LOG("lane count app %d = 0x%02x For Port %d", code, counts, p);
            app_counts[code] = counts;
        }
        lanes[i].host_start = (sel >> 1) & 0x7;
        /* The upper half of the byte counts host lanes and the lower half media lanes, so 0x41 is
           four host lanes on one media lane. */
        lanes[i].host_count = app_counts[code] >> 4;
        lanes[i].media_start = media_start;
        lanes[i].media_count = app_counts[code] & 0xf;
        PI_LOG("lane %d host start=%d count=%d media start=%d count=%d For Port %d", i, lanes[i].host_start,
               lanes[i].host_count, lanes[i].media_start, lanes[i].media_count, p);
        /* The media position moves on only when the group has all its host lanes. With 0x41 on all
           eight lanes, lanes 0 to 3 get media start 0 and lanes 4 to 7 get 1. */
        if (++assigned >= lanes[i].host_count) {
            media_start += lanes[i].media_count;
            assigned = 0;
        }
    }

    for (int i = 0; i < 8; i++) {
        /* The first lane whose group starts at the port's own first lane decides; later ones are
           not looked at. */
        if (lanes[i].host_start != port.fp_start_lane) continue;
        if (lanes[i].media_count == 0) break;
        /* The module's grouping must match the port's width, otherwise the mask would cover lanes
           of another port or miss some of its own. */
        if (lanes[i].host_count != port.fp_num_lanes) {
            PI_LOG("start_lane %d is found but lane count is different mac=%d host=%d For Port %d!!",
                   port.fp_start_lane, port.fp_num_lanes, lanes[i].host_count, p);
            return 0;
        }
        PI_LOG("start_lane %d count %d is found with media start=%d count=%d For Port %d", port.fp_start_lane,
               port.fp_num_lanes, lanes[i].media_start, lanes[i].media_count, p);
        /* Counts beyond the eighth lane are cut to the byte. */
        unsigned mask = ((1u << lanes[i].media_count) - 1u) << lanes[i].media_start;
        /* One media lane starting at 1 gives (2 - 1) << 1 = 0x02. Four lanes starting at 6 give
           0x3c0, cut to 0xc0. */
        uint8_t m = (uint8_t)(mask & 0xffu);
        PI_LOG("media_lane_mask=0x%02x For Port %d", m, p);
        return m;
    }
    PI_LOG("Find host start lane %d Failed For Port %d!!", port.fp_start_lane, p);
    return 0;
}

/* Handles the transmitter lanes of an optical module: PRE_INIT is the enabling direction, DOWN the
   disabling one, and other states return at once. Call with neither lock held. The lane mask
   lookup takes mutex while i2c_mutex is held, so i2c_mutex must not be requested by a thread
   holding mutex, or the two could deadlock. */
pltfm_status_t pltfm_transceiver_configure_helper(int phy_port, pltfm_port_state_t state) {
    if (state != PLTFM_PORT_PRE_INIT && state != PLTFM_PORT_DOWN) return PLTFM_SUCCESS;
    pltfm_port_t port;
    char cable[PLTFM_ATTR_VALUE_SIZE], speed[PLTFM_ATTR_VALUE_SIZE];
    pthread_mutex_lock(&mutex);
    /* Copied under the lock, so name, lanes, cable type and speed belong together during the slow
       module access that follows. */
    port = port_ar[phy_port];
    memcpy(cable, port_attr_list[phy_port][1].value, sizeof(cable));
    memcpy(speed, port_attr_list[phy_port][2].value, sizeof(speed));
    pthread_mutex_unlock(&mutex);
    /* Copper and RJ45 modules need nothing here, and a port whose cable type is still empty also
       ends here. */
    if (strncmp(cable, "OPTICS", 6) != 0) return PLTFM_SUCCESS;

    int p = phy_port - 1;
    int enable = state == PLTFM_PORT_PRE_INIT;
    pltfm_status_t rc = PLTFM_SUCCESS;
    /* Held over read and write, because ports of one cage share this byte and each changes only
       its own bits; this lock orders calls for the same phy port. */
    pthread_mutex_lock(&i2c_mutex[phy_port]);
    if (strncmp(speed, "25G/100G", 8) == 0) {
        PI_LOG("QSFP28 Optics");
        uint8_t old;
        if (!read_byte(&port, 0, 86, &old)) {
            PI_LOG("Get TX Laser Value Failed For Port %d!!", p);
            rc = PLTFM_NOTFOUND;
            goto out;
        }
        /* A set bit disables a lane. Two lanes from lane 2 give (4 - 1) << 2 = 0x0c; enabling
           turns 0x0f into 0x03, and disabling turns 0x03 back into 0x0f. */
        unsigned bits = ((1u << port.fp_num_lanes) - 1u) << port.fp_start_lane;
        uint8_t val = (uint8_t)(enable ? (old & ~bits) : (old | bits));
        /* No write is made when the lanes are already in the wanted state. */
        if (val != old) {
            if (enable)
                PI_LOG("Set TX Laser Enable From 0x%02X To 0x%02X For Port %d With %d Lanes", old, val, p,
                       port.fp_num_lanes);
            else
                PI_LOG("Set TX Laser Disable From 0x%02X To 0x%02X For Port %d  With %d Lanes", old, val, p,
                       port.fp_num_lanes);
            rc = pltfm_eeprom_set_to_i2c(port, 0, 86, val);
        }
    } else if (strncmp(speed, "50G/400G", 8) == 0) {
        PI_LOG("QSFP-DD Optics");
        uint8_t old;
        if (!read_byte(&port, 0x10, 130, &old)) {
            PI_LOG("Get TX Laser Value Failed For Port %d!!", p);
            rc = PLTFM_NOTFOUND;
            goto out;
        }
        /* A mask of 0 from a failed lookup leaves val equal to old, so nothing is reported either. */
        uint8_t mask = pltfm_transceiver_get_media_lane_mask(phy_port);
        uint8_t val = (uint8_t)(enable ? (old & ~mask) : (old | mask));
        /* For this speed the new value is only logged, as "Skip" in the messages says; the module
           is not written. */
        if (val != old) {
            if (enable)
                PI_LOG("Skip: Set TX Laser Enable From 0x%02X To 0x%02X For Port %d With %d Lanes", old, val, p,
                       port.fp_num_lanes);
            else
                PI_LOG("Skip: Set TX Laser Disable From 0x%02X To 0x%02X For Port %d  With %d Lanes", old, val, p,
                       port.fp_num_lanes);
        }
    }
/* Reached with i2c_mutex held on every path, so early failures jump here instead of returning. */
out:
    pthread_mutex_unlock(&i2c_mutex[phy_port]);
    return rc;
}

/* The phy port whose recorded name is the whole of name, or -1. Call with
 * mutex held. */
static int phy_port_by_name_locked(const char* name) {
    /* An empty name marks a port not configured yet; skipping it keeps an empty argument from
       matching such a slot. */
    for (int p = 1; p <= PLTFM_MAX_PHY_PORTS; p++)
        if (port_ar[p].intf_name[0] && strcmp(port_ar[p].intf_name, name) == 0) return p;
    return -1;
}

/* Records a state reported for a port and does the work tied to it. DOWN finds the port by its
   recorded name, other states by group and lane, storing the given description. mutex is dropped
   around the helper and the admin action, since both take it themselves, and taken again before
   the bits change. */
pltfm_status_t pltfm_transceiver_configure(pltfm_port_t port, pltfm_port_state_t state) {
    int phy;
    /* Keeps the later shift within the known states. */
    if (state > PLTFM_PORT_INSERTED) return PLTFM_INVAL;
    /* The name may fill its array without a terminator, and both the comparison and the log need
       one. */
    port.intf_name[sizeof(port.intf_name) - 1] = '\0';
    if (state == PLTFM_PORT_DOWN) {
        pthread_mutex_lock(&mutex);
        phy = phy_port_by_name_locked(port.intf_name);
        if (phy < 0) {
            pthread_mutex_unlock(&mutex);
            PI_LOG("Invalid Port %s", port.intf_name);
            return PLTFM_NOTFOUND;
        }
        /* A port that was brought up has its lanes disabled before the bits are cleared, so the
           next DOWN, if the port is still inserted, takes the other branch. */
        if (port_state_ar[phy] & STATE_BIT(PLTFM_PORT_PRE_INIT)) {
            pthread_mutex_unlock(&mutex);
            pltfm_transceiver_configure_helper(phy, PLTFM_PORT_DOWN);
            pthread_mutex_lock(&mutex);
            port_state_ar[phy] &= ~(STATE_BIT(PLTFM_PORT_PRE_INIT) | STATE_BIT(PLTFM_PORT_INIT));
        } else if (port_state_ar[phy] & STATE_BIT(PLTFM_PORT_INSERTED)) {
            /* Brings back up a port this monitor took down. */
            pthread_mutex_unlock(&mutex);
            /* This completes a module change: the sweep cleared PRE_INIT, set INSERTED and wrote
               "down", and the DOWN that follows arrives here to write "up". */
            pltfm_transceiver_hw_oir_action(phy, PLTFM_ACT_ADMIN_UP);
            pthread_mutex_lock(&mutex);
        }
    } else {
        phy = pltfm_phy_port(&port);
        if (phy < 0) {
            PI_LOG("Invalid Port %s", port.intf_name);
            return PLTFM_INVAL;
        }
        pthread_mutex_lock(&mutex);
        /* Stored before the helper runs, because the helper reads the lanes and name from here. It
           also makes the port visible to the sweep, which skips slots without a name. */
        port_ar[phy] = port;
        if (state == PLTFM_PORT_PRE_INIT) {
            pthread_mutex_unlock(&mutex);
            pltfm_transceiver_configure_helper(phy, PLTFM_PORT_PRE_INIT);
            pthread_mutex_lock(&mutex);
        }
        /* Opposite states are cleared, so after a new start the port no longer counts as down or
           linked, and link up and link down replace each other. */
        if (state == PLTFM_PORT_PRE_INIT || state == PLTFM_PORT_INIT)
            port_state_ar[phy] &= ~(STATE_BIT(PLTFM_PORT_DOWN) | STATE_BIT(PLTFM_PORT_LINK_UP));
        if (state == PLTFM_PORT_LINK_UP) port_state_ar[phy] &= ~STATE_BIT(PLTFM_PORT_LINK_DOWN);
        if (state == PLTFM_PORT_LINK_DOWN) port_state_ar[phy] &= ~STATE_BIT(PLTFM_PORT_LINK_UP);
    }
    port_state_ar[phy] |= STATE_BIT(state);
    /* Copied so that the message can be written after the lock is released. */
    uint32_t bits = port_state_ar[phy];
    pthread_mutex_unlock(&mutex);
    PI_LOG("Port %d set port config state is %d port_state_ar:%u.", phy - 1, (int)state, bits);
    return PLTFM_SUCCESS;
}

/* "vendor cable speed encoding" of a key list in cache order. */
static void keys_text(const pltfm_attr_t* k, char* buf, size_t size) {
    /* Only these four keys decide whether a module counts as different; front port, lane count and
       lane are left out. */
    snprintf(buf, size, "%s %s %s %s", k[0].value, k[1].value, k[2].value, k[3].value);
}

/* A port whose module reads as present: compares the module's keys with
 * the cached ones and acts on a change. */
static void sweep_present_port(int phy, pltfm_port_t port) {
    pltfm_attr_t keys[PLTFM_NUM_KEY_ATTRS];
    pthread_mutex_lock(&mutex);
    /* The types tell pltfm_transceiver_info_get which value to fill. The values start empty so
       that an entry it does not fill still holds valid text. */
    for (int i = 0; i < PLTFM_NUM_KEY_ATTRS; i++) {
        keys[i].key = port_attr_list[phy][i].key;
        keys[i].value[0] = '\0';
    }
    pthread_mutex_unlock(&mutex);

    /* Called with update 0, so the old cache survives for the comparison below. While INSERTED is
       set the answer comes from that cache; the module itself is identified again only after a
       sweep has seen it absent and cleared the bit. */
    if (pltfm_transceiver_info_get(port, keys, PLTFM_NUM_KEY_ATTRS, 0) != PLTFM_SUCCESS) {
        PI_LOG("Port %d get transceiver information failed", phy - 1);
        return;
    }
    char old_text[128], new_text[128];
    keys_text(keys, new_text, sizeof(new_text));
    pthread_mutex_lock(&mutex);
    keys_text(port_attr_list[phy], old_text, sizeof(old_text));
    uint32_t inserted = port_state_ar[phy] & STATE_BIT(PLTFM_PORT_INSERTED);
    /* The first module seen after the start also counts as a change, since its port's cached
       values are still empty. */
    if (strcmp(old_text, new_text) != 0) {
        PI_LOG("Port %d from %s to %s.", phy - 1, old_text, new_text);
        memcpy(port_attr_list[phy], keys, sizeof(keys));
        /* With PRE_INIT cleared, the DOWN caused by the action below leads to the admin-up branch
           of pltfm_transceiver_configure instead of the lane shutdown. */
        port_state_ar[phy] &= ~(STATE_BIT(PLTFM_PORT_PRE_INIT) | STATE_BIT(PLTFM_PORT_INIT));
        port_state_ar[phy] |= STATE_BIT(PLTFM_PORT_INSERTED);
        pthread_mutex_unlock(&mutex);
        /* Called after the release, because the action locks mutex itself. */
        pltfm_transceiver_hw_oir_action(phy, PLTFM_ACT_ADMIN_DOWN);
    } else if (!inserted) {
        PI_LOG("Port %d insert the same transceiver %s.", phy - 1, new_text);
        memcpy(port_attr_list[phy], keys, sizeof(keys));
        /* The same module needs no bounce. The port is marked as initialised, and its lanes are
           enabled directly below. */
        port_state_ar[phy] |=
            STATE_BIT(PLTFM_PORT_INSERTED) | STATE_BIT(PLTFM_PORT_PRE_INIT) | STATE_BIT(PLTFM_PORT_INIT);
        pthread_mutex_unlock(&mutex);
        pltfm_transceiver_configure_helper(phy, PLTFM_PORT_PRE_INIT);
    } else {
        pthread_mutex_unlock(&mutex);
    }
}

#define STATUS_WIDTH 8 /* up to 7 characters */

/* The statuses of every configured port in one request, read under mutex
 * like a single port's, so a removal is recorded against the status read
 * with it; ports with a module are then looked at one by one outside it. */
void pltfm_transceiver_oir_sweep(void) {
    char keys[PLTFM_MAX_PHY_PORTS][64];
    const char* key_p[PLTFM_MAX_PHY_PORTS];
    char statuses[PLTFM_MAX_PHY_PORTS][STATUS_WIDTH];
    int phys[PLTFM_MAX_PHY_PORTS];
    pltfm_port_t ports[PLTFM_MAX_PHY_PORTS];
    int n = 0, present = 0;

    /* The name check, the key building and the status request share one hold of the lock, so no
       port description changes between them. */
    pthread_mutex_lock(&mutex);
    for (int phy = 1; phy <= PLTFM_MAX_PHY_PORTS; phy++) {
        /* Skipped ports leave no gap: entry i of each array describes the same port, and phys maps
           it back to its number. */
        if (!port_ar[phy].intf_name[0]) continue;
        snprintf(keys[n], sizeof(keys[n]), "TRANSCEIVER_STATUS|%s", port_ar[phy].intf_name);
        key_p[n] = keys[n];
        phys[n] = phy;
        ports[n] = port_ar[phy];
        n++;
    }
    /* When the request fails, no bit changes, so a database error is not taken for the removal of
       every module. */
    if (n == 0 ||
        pltfm_redis_read_each(PLTFM_STATE_DB, key_p, n, "status", &statuses[0][0], STATUS_WIDTH) != PLTFM_SUCCESS) {
        pthread_mutex_unlock(&mutex);
        return;
    }
    for (int i = 0; i < n; i++) {
        /* Text that does not begin with a number also reads as 0 and counts as absent. */
        if (strtol(statuses[i], NULL, 10) == 0) {
            /* The cached keys stay, so the same module can be recognised when it returns. */
            port_state_ar[phys[i]] &= ~STATE_BIT(PLTFM_PORT_INSERTED);
            continue;
        }
        /* Ports with a module are moved to the front of the same arrays. present does not exceed
           i, so no entry is overwritten before it has been read. */
        phys[present] = phys[i];
        ports[present] = ports[i];
        present++;
    }
    pthread_mutex_unlock(&mutex);
    for (int i = 0; i < present; i++) sweep_present_port(phys[i], ports[i]);
}

/* Body of the thread started by pltfm_transceiver_monitor: one sweep, then a pause of one tick,
   without end. A sweep that fails is simply followed by the next. */
void* pltfm_transceiver_hw_oir_monitor(void* arg) {
    (void)arg;
    for (;;) {
        pltfm_transceiver_oir_sweep();
        pltfm_sleep_ticks(1);
    }
    return NULL;
}
