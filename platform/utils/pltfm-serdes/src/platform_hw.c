/*
 * Transceiver identification: the board's wiring tables, module EEPROM
 * access, the cable type of a module and the lookup keys of a port.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "pi_log.h"
#include "platform_hw.h"
#include "platform_internal.h"

/* Serdes group index 0..33 -> front-panel port. */
static const int intf_serdes_port_map[PLTFM_NUM_SERDES_GROUPS] = {
    32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
    15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  3,  4,  1,  2,  33, 34,
};

/* Front-panel port 1..34 -> I2C bus of the cage's module EEPROM. */
static const int port_i2c_offset_map[PLTFM_NUM_FRONT_PORTS + 1] = {
    0,  11, 30, 12, 29, 13, 28, 14, 27, 15, 34, 16, 33, 17, 32, 18, 31, 19,
    38, 20, 37, 21, 36, 22, 35, 23, 42, 24, 41, 25, 40, 26, 39, 43, 44,
};

/* The seven key types in cache order. */
static const pltfm_attr_type_t key_order[PLTFM_NUM_KEY_ATTRS] = {
    PLTFM_ATTR_VENDOR,     PLTFM_ATTR_CABLE_TYPE, PLTFM_ATTR_SPEED, PLTFM_ATTR_ENCODING,
    PLTFM_ATTR_FRONT_PORT, PLTFM_ATTR_NUM_LANES,  PLTFM_ATTR_LANE,
};

/* Indexed by the number pltfm_phy_port returns, which starts at 1, hence the extra element.
   Guarded by mutex, like the states and cached keys below. */
pltfm_port_t port_ar[PLTFM_MAX_PHY_PORTS + 1];
/* Bit n stands for state n of pltfm_port_state_t, and several bits may be set together, such as
   inserted and initialised. */
uint32_t port_state_ar[PLTFM_MAX_PHY_PORTS + 1];
/* The cached keys of each port, stored in key_order. Other code relies on the positions: 0 vendor,
   1 cable type, 2 speed, 3 encoding. */
pltfm_attr_t port_attr_list[PLTFM_MAX_PHY_PORTS + 1][PLTFM_NUM_KEY_ATTRS];
/* Speeds from the configuration file, used when the application database gives none; 0 means no
   speed was found. */
int port_default_speed_ar[PLTFM_MAX_PHY_PORTS + 1];
/* One lock per port, held while a transmitter byte is read, changed and written back.
   pltfm_transceiver_monitor initialises slots 1 and up. */
pthread_mutex_t i2c_mutex[PLTFM_MAX_PHY_PORTS + 1];
/* Not recursive: release it before calling a function that takes it, such as
   pltfm_transceiver_info_get. */
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

static int front_port_of_group(int group_index) {
    if (group_index < 0 || group_index >= PLTFM_NUM_SERDES_GROUPS) return -1;
    return intf_serdes_port_map[group_index];
}

/* Each front port owns eight consecutive numbers. Group 30 is front port 1, so its lane 3 gives 8
   * 0 + 3 + 1 = 4. Anything off the table, outside lanes 0..7 or above the maximum gives -1, so a
   result can index the per-port arrays directly. */
int pltfm_phy_port(const pltfm_port_t* port) {
    int f = front_port_of_group(port->fp_port_id);
    if (f < 0 || port->fp_start_lane < 0 || port->fp_start_lane > 7) return -1;
    int phy = 8 * (f - 1) + port->fp_start_lane + 1;
    return phy <= PLTFM_MAX_PHY_PORTS ? phy : -1;
}

/* For group 32, lane 0 gives index 32 and front port 33, while lane 1 gives index 33 and front
   port 34. The lookup rejects an index past the table with -1. */
int pltfm_eeprom_front_port(const pltfm_port_t* port) {
    if (pltfm_phy_port(port) < 0) return -1;
    /* The two SFP cages share group index 32 and differ by lane. */
    int index = port->fp_port_id > 31 ? port->fp_port_id + port->fp_start_lane : port->fp_port_id;
    return front_port_of_group(index);
}

/* Opens the port's EEPROM file; -1 (logged) when it cannot, -2 for a port
 * off the board tables. */
static int eeprom_open(const pltfm_port_t* port, const char* what, int flags) {
    int fp = pltfm_eeprom_front_port(port);
    if (fp < 0) {
        PI_LOG("Invalid port (%s) serdes: %d, lane: %d", port->intf_name, port->fp_port_id, port->fp_start_lane);
        return -2;
    }
    char dev[8];
    char path[64];
    /* A two-digit bus and the suffix make seven characters, which fill dev exactly with the
       terminator; front port 1 gives "11-0050". A three-digit bus number would be cut. */
    snprintf(dev, sizeof(dev), "%d-0050", port_i2c_offset_map[fp]);
    snprintf(path, sizeof(path), PLTFM_EEPROM_PATH_FMT, dev);
    PI_LOG("%s (%s) serdes: %d, phy_port: %d, (%s) ", what, port->intf_name, port->fp_port_id, fp - 1, path);
    int fd = open(path, flags | O_CLOEXEC);
    if (fd < 0) PI_LOG("Open EEPROM file fail. (%s)", path);
    return fd;
}

/* Pages lie 128 bytes apart in the file, so page 0x10, offset 145 is read at 16 * 128 + 145 =
   2193. PLTFM_INVAL means bad arguments or a port off the tables; PLTFM_NOTFOUND means the open
   failed or fewer than size bytes came back. No lock is taken here. */
pltfm_status_t pltfm_eeprom_get_from_i2c(pltfm_port_t port, uint8_t page, uint8_t offset, uint8_t* buf, int size) {
    if (!buf || size <= 0) return PLTFM_INVAL;
    int fd = eeprom_open(&port, "Get", O_RDONLY);
    if (fd == -2) return PLTFM_INVAL;
    if (fd < 0) return PLTFM_NOTFOUND;
    ssize_t n;
    do {
        n = pread(fd, buf, (size_t)size, (off_t)page * 128 + offset);
    } while (n < 0 && errno == EINTR);
    close(fd);
    /* Both sides are signed, so a failed read of -1 is caught here as well as a short one. */
    if (n < size) {
        /* Decisions must not rest on what the buffer held before. */
        size_t got = n > 0 ? (size_t)n : 0;
        memset(buf + got, 0, (size_t)size - got);
        PI_LOG("Short EEPROM read (%s): %zu of %d bytes", port.intf_name, got, size);
        return PLTFM_NOTFOUND;
    }
    return PLTFM_SUCCESS;
}

/* Writes a single byte at the same page layout as the read. A caller that changes only some bits
   must hold the port's i2c_mutex from its read to this write, or a concurrent change to the same
   byte could be lost. */
pltfm_status_t pltfm_eeprom_set_to_i2c(pltfm_port_t port, uint8_t page, uint8_t offset, uint8_t byte) {
    int fd = eeprom_open(&port, "Set", O_RDWR);
    if (fd == -2) return PLTFM_INVAL;
    if (fd < 0) return PLTFM_NOTFOUND;
    ssize_t n;
    do {
        n = pwrite(fd, &byte, 1, (off_t)page * 128 + offset);
    } while (n < 0 && errno == EINTR);
    close(fd);
    if (n != 1) {
        PI_LOG("Write EEPROM file fail. (%s)", port.intf_name);
        return PLTFM_NOTFOUND;
    }
    return PLTFM_SUCCESS;
}

pltfm_status_t pltfm_port_default_speed_get_from_config_file(int phy_port) {
    if (phy_port < 1 || phy_port > PLTFM_MAX_PHY_PORTS) return PLTFM_INVAL;
    /* Cleared first, so each failure below leaves 0 rather than an earlier speed. */
    port_default_speed_ar[phy_port] = 0;
    FILE* f = fopen(PLTFM_PORT_CONFIG_FILE, "re");
    if (!f) return PLTFM_NOTFOUND;
    char needle[32];
    /* The blank at the end keeps "Ethernet4 " from matching the line of Ethernet40. Names count
       from 0, so phy port 5 looks for Ethernet4. */
    snprintf(needle, sizeof(needle), "Ethernet%d ", phy_port - 1);
    char line[1024];
    pltfm_status_t rc = PLTFM_NOTFOUND;
    while (fgets(line, sizeof(line), f)) {
        if (!strstr(line, needle)) continue;
        /* Column 4, blank-separated, of the first matching line. */
        char* save = NULL;
        char* tok = strtok_r(line, " \t\r\n", &save);
        /* The first call above returned column 1, so three more reach column 4; a shorter line
           ends with a null token. */
        for (int col = 1; tok && col < 4; col++) tok = strtok_r(NULL, " \t\r\n", &save);
        if (tok) {
            char* end;
            long v = strtol(tok, &end, 10);
            /* Zero is refused because it stands for no speed, and the upper bound keeps the value
               within an int. */
            if (end != tok && v > 0 && v < 0x7fffffff) {
                port_default_speed_ar[phy_port] = (int)v;
                rc = PLTFM_SUCCESS;
            }
        }
        /* The search ends at the first matching line even when its fourth column holds no usable
           number. */
        break;
    }
    fclose(f);
    return rc;
}

/* The limit itself counts as long: 2 metres against a limit of 2 gives "DAC_3M". Callers read the
   digit at index 4 for their log text. */
static const char* dac_by_length(double metres, double limit) { return metres < limit ? "DAC_1M" : "DAC_3M"; }

/* Derives the cable type from the module's own bytes: byte 0 picks the module family, and each
   family has its own place for the copper mark and the length. cable_type must hold
   PLTFM_ATTR_VALUE_SIZE bytes and is written only on success. */
pltfm_status_t pltfm_transceiver_info_get_from_i2c(pltfm_port_t port, char* cable_type) {
    if (!cable_type) return PLTFM_INVAL;
    uint8_t b[256];
    if (pltfm_eeprom_get_from_i2c(port, 0, 0, b, sizeof(b)) != PLTFM_SUCCESS) return PLTFM_NOTFOUND;
    int spec_flag = b[0];
    PI_LOG("spec_flag = %d", spec_flag);
    const char* type = NULL;
    switch (spec_flag) {
        case 3:
            if (b[2] == 0x07) {
                type = "OPTICS";
                PI_LOG("SFP+ Optics");
            } else if (b[2] == 0x22) {
                type = "RJ45";
                PI_LOG("SFP+ RJ45");
            } else if (b[2] == 0x21 || b[2] == 0x23) {
                PI_LOG("DAC connect length = %d", b[18]);
                type = dac_by_length(b[18], 2);
                PI_LOG("SFP+ DAC cabletype %s", type[4] == '1' ? "1M" : "3M");
            }
            break;
        case 13:
        case 17: {
            const char* name = spec_flag == 13 ? "QSFP+" : "QSFP28";
            /* Only the top three bits count, so values 0xA0 to 0xBF of byte 147 select the copper
               branch. */
            if ((b[147] >> 5) == 0x5) {
                PI_LOG("DAC connect length = %d", b[146]);
                type = dac_by_length(b[146], 2);
                PI_LOG("%s DAC cabletype %s", name, type[4] == '1' ? "1M" : "3M");
            } else {
                type = "OPTICS";
                PI_LOG("%s Optics", name);
            }
            break;
        }
        case 24:
            if (b[85] == 3) {
                static const double multiplier[4] = {0.1, 1, 10, 100};
                /* The low six bits are a number and the top two choose its multiplier: 0x05 is 5 *
                   0.1 = 0.5 m and gives "DAC_1M", while 0x42 is 2 * 1 = 2 m and gives "DAC_3M". */
                double length = (b[202] & 0x3f) * multiplier[b[202] >> 6];
                PI_LOG("DAC connect length = %f", length);
                type = dac_by_length(length, 1.1);
                PI_LOG("QSFP-DD DAC cabletype %s", type[4] == '1' ? "1M" : "3M");
            } else {
                type = "OPTICS";
                PI_LOG("QSFP-DD Optics");
            }
            break;
        default:
            break;
    }
    /* Still null for an identifier outside the cases above, or for family 3 with a byte 2 that
       none of its branches accepts. */
    if (!type) {
        PI_LOG("Error! Could not get transceiver info!");
        return PLTFM_NOTFOUND;
    }
    snprintf(cable_type, PLTFM_ATTR_VALUE_SIZE, "%s", type);
    return PLTFM_SUCCESS;
}

/* Reads one field of the port's key in the state database. */
static pltfm_status_t state_field(const pltfm_port_t* port, const char* table, const char* field, char* out,
                                  int capacity) {
    char key[64];
    /* Gives keys such as "TRANSCEIVER_INFO|Ethernet0". */
    snprintf(key, sizeof(key), "%s|%s", table, port->intf_name);
    pltfm_redis_req_t req = {PLTFM_STATE_DB, key, field};
    return pltfm_redis_read(req, out, capacity);
}

/* A decimal text: its value in *v; 0 when not a number. */
static int parse_long(const char* text, long* v) {
    char* end;
    /* strtol sets errno on overflow but does not clear it on success, so an old error would
       otherwise reject a good number. */
    errno = 0;
    *v = strtol(text, &end, 10);
    /* Text after the digits is accepted, so "1x" reads as 1. *v has been written even when the
       result is 0. */
    return end != text && errno == 0;
}

/* Derives the cable type from the state database, without touching the module. An absent module or
   a field that cannot be read gives PLTFM_NOTFOUND, on which pltfm_transceiver_info_get turns to
   the EEPROM. cable_type is written only at the end, on success. */
pltfm_status_t pltfm_transceiver_info_get_from_redis(pltfm_port_t port, char* cable_type) {
    if (!cable_type) return PLTFM_INVAL;
    char status[8], type[64], length_text[8];
    long present = 0;
    /* Presence comes first, so information about a module whose status is 0 is not used. */
    if (state_field(&port, "TRANSCEIVER_STATUS", "status", status, sizeof(status)) != PLTFM_SUCCESS ||
        !parse_long(status, &present) || present == 0)
        return PLTFM_NOTFOUND;
    if (state_field(&port, "TRANSCEIVER_INFO", "type", type, sizeof(type)) != PLTFM_SUCCESS ||
        state_field(&port, "TRANSCEIVER_INFO", "cable_length", length_text, sizeof(length_text)) != PLTFM_SUCCESS)
        return PLTFM_NOTFOUND;
    /* Text that is not a number becomes 0, which the length test sorts under "DAC_1M" when the
       module turns out to be copper. */
    double length = atof(length_text);

    static const char qsfp_dd[] = "QSFP-DD Double Density 8X Pluggable Transceiver";
    const char* result;
    /* The terminator is left out of the comparison, so a type with more text after this name still
       matches. */
    if (strncmp(type, qsfp_dd, sizeof(qsfp_dd) - 1) == 0) {
        char spec[1024];
        if (state_field(&port, "TRANSCEIVER_INFO", "specification_compliance", spec, sizeof(spec)) != PLTFM_SUCCESS)
            return PLTFM_NOTFOUND;
        if (strncmp(spec, "passive_copper_media_interface", 30) == 0)
            result = dac_by_length(length, 2);
        else
            result = "OPTICS";
    } else {
        char spec[1024], connector[64];
        if (state_field(&port, "TRANSCEIVER_INFO", "specification_compliance", spec, sizeof(spec)) != PLTFM_SUCCESS ||
            state_field(&port, "TRANSCEIVER_INFO", "connector", connector, sizeof(connector)) != PLTFM_SUCCESS)
            return PLTFM_NOTFOUND;
        /* The order decides: optical marks are tested before the RJ45 connector, and whatever
           matches neither is taken for copper and sorted by length. */
        if (strstr(spec, "Fibre") || strstr(spec, "AOC") || strstr(spec, "Optical") || strncmp(connector, "LC", 2) == 0)
            result = "OPTICS";
        else if (strncmp(connector, "RJ45", 4) == 0)
            result = "RJ45";
        else
            result = dac_by_length(length, 2);
    }
    /* The first letter is enough to tell the three results apart: O for optics, R for RJ45, D for
       copper. */
    if (result[0] == 'O')
        PI_LOG("%s Optics", type);
    else if (result[0] == 'R')
        PI_LOG("%s RJ45", type);
    else
        PI_LOG("%s DAC cabletype %s", type, result[4] == '1' ? "1M" : "3M");
    snprintf(cable_type, PLTFM_ATTR_VALUE_SIZE, "%s", result);
    return PLTFM_SUCCESS;
}

/* Lane speed and encoding texts of a per-lane speed; 0 when unknown. */
static int lane_speed_keys(int lane_speed, const char** speed, const char** encoding) {
    /* Only these three exact speeds are known; for others the two outputs stay unset, so the
       caller must check the result before using them. */
    switch (lane_speed) {
        case 10000:
            *speed = "10G/40G";
            *encoding = "NRZ";
            return 1;
        case 25000:
            *speed = "25G/100G";
            *encoding = "NRZ";
            return 1;
        case 50000:
            *speed = "50G/400G";
            *encoding = "PAM4";
            return 1;
        default:
            return 0;
    }
}

static void set_text(pltfm_attr_t* a, const char* text) { snprintf(a->value, sizeof(a->value), "%s", text); }

/* Fills the lookup keys of a port. The speed is worked out first on each call; an inserted port is
   then answered from the cache, and another has its module identified and each key filled by its
   type. With update set, the fresh keys also go into the cache. Takes mutex itself, so it must not
   be held by the caller. */
pltfm_status_t pltfm_transceiver_info_get(pltfm_port_t port, pltfm_attr_t* keys, int count, int update) {
    int phy = pltfm_phy_port(&port);
    if (!keys || count < 0 || phy < 0 || port.fp_num_lanes <= 0) return PLTFM_INVAL;

    char key[64], text[32];
    snprintf(key, sizeof(key), "PORT_TABLE:%s", port.intf_name);
    pltfm_redis_req_t req = {PLTFM_APPL_DB, key, "speed"};
    long speed = 0;
    /* Without a readable number in the database the configured default applies; if that is 0 too,
       the lane speed is 0 and the call ends with PLTFM_NOTFOUND. */
    if (pltfm_redis_read(req, text, sizeof(text)) != PLTFM_SUCCESS || !parse_long(text, &speed))
        speed = port_default_speed_ar[phy];
    /* 100000 over 4 lanes is 25000 and selects "25G/100G" with NRZ; 400000 over 8 lanes is 50000
       and selects "50G/400G" with PAM4. */
    int lane_speed = (int)(speed / port.fp_num_lanes);
    const char *speed_text, *encoding_text;
    if (!lane_speed_keys(lane_speed, &speed_text, &encoding_text)) {
        PI_LOG("Invalid port lane speed %d!", lane_speed);
        return PLTFM_NOTFOUND;
    }

    pthread_mutex_lock(&mutex);
    /* The inserted bit says the cached keys belong to the module in the cage, so neither the
       database nor the EEPROM is asked about the module again. */
    if (port_state_ar[phy] & (1u << PLTFM_PORT_INSERTED)) {
        pltfm_attr_t* cache = port_attr_list[phy];
        /* A port's speed can change while its module stays, so these two keys are brought up to
           date in the cache before it is copied. */
        if (strcmp(cache[2].value, speed_text) != 0 || strcmp(cache[3].value, encoding_text) != 0) {
            set_text(&cache[2], speed_text);
            set_text(&cache[3], encoding_text);
        }
        /* Whole entries are copied, key types included, so the caller gets cache order whatever
           order it asked for. A shorter list gets the first entries; one longer than seven keeps
           its tail unchanged. */
        for (int i = 0; i < count && i < PLTFM_NUM_KEY_ATTRS; i++) keys[i] = cache[i];
        pthread_mutex_unlock(&mutex);
        return PLTFM_SUCCESS;
    }
    /* Released before the module is identified, so slow database and EEPROM reads do not hold up
       other users of the port tables. */
    pthread_mutex_unlock(&mutex);

    char cable[PLTFM_ATTR_VALUE_SIZE];
    /* The EEPROM is read only when the database gave no answer. */
    if (pltfm_transceiver_info_get_from_redis(port, cable) != PLTFM_SUCCESS &&
        pltfm_transceiver_info_get_from_i2c(port, cable) != PLTFM_SUCCESS)
        return PLTFM_NOTFOUND;

    int front = pltfm_eeprom_front_port(&port);
    for (int i = 0; i < count; i++) {
        switch (keys[i].key) {
            case PLTFM_ATTR_CABLE_TYPE:
                set_text(&keys[i], cable);
                break;
            case PLTFM_ATTR_ENCODING:
                set_text(&keys[i], encoding_text);
                break;
            case PLTFM_ATTR_FRONT_PORT:
                /* Counted from 0 in the key: front port 1 is written as "0". */
                snprintf(keys[i].value, sizeof(keys[i].value), "%d", front - 1);
                break;
            case PLTFM_ATTR_LANE:
                snprintf(keys[i].value, sizeof(keys[i].value), "%d", port.fp_start_lane);
                break;
            case PLTFM_ATTR_NUM_LANES:
                snprintf(keys[i].value, sizeof(keys[i].value), "%d", port.fp_num_lanes);
                break;
            case PLTFM_ATTR_SPEED:
                set_text(&keys[i], speed_text);
                break;
            case PLTFM_ATTR_VENDOR:
                set_text(&keys[i], "GENERIC");
                break;
            /* An entry of another type keeps the value the caller put there. */
            default:
                break;
        }
    }

    /* Entries are stored by position, so a caller that passes update must list the seven types in
       key_order. A shorter list is not cached. */
    if (update && count >= PLTFM_NUM_KEY_ATTRS) {
        pthread_mutex_lock(&mutex);
        for (int i = 0; i < PLTFM_NUM_KEY_ATTRS; i++) port_attr_list[phy][i] = keys[i];
        pthread_mutex_unlock(&mutex);
        PI_LOG("Port %d update the new transceiver info: %s %s %s %s %s %s %s.", phy - 1, keys[0].value, keys[1].value,
               keys[2].value, keys[3].value, keys[4].value, keys[5].value, keys[6].value);
    }
    return PLTFM_SUCCESS;
}

/* Prepares the shared tables and starts the monitor thread. once_lock is held throughout, so
   concurrent callers wait and then find it started; later calls return success at once. The flag
   is set only after the thread exists, so a failed start can be tried again. */
pltfm_status_t pltfm_transceiver_monitor(void) {
    static pthread_mutex_t once_lock = PTHREAD_MUTEX_INITIALIZER;
    static int started;
    pthread_mutex_lock(&once_lock);
    if (started) {
        pthread_mutex_unlock(&once_lock);
        return PLTFM_SUCCESS;
    }
    pthread_mutex_lock(&mutex);
    memset(port_attr_list, 0, sizeof(port_attr_list));
    /* The sweep copies these types into its request, and pltfm_transceiver_info_get fills values
       by type, so without them no key would be filled. */
    for (int p = 1; p <= PLTFM_MAX_PHY_PORTS; p++)
        for (int i = 0; i < PLTFM_NUM_KEY_ATTRS; i++) port_attr_list[p][i].key = key_order[i];
    pthread_mutex_unlock(&mutex);
    for (int p = 1; p <= PLTFM_MAX_PHY_PORTS; p++) {
        /* The result is not needed: a port without a usable line keeps speed 0. */
        pltfm_port_default_speed_get_from_config_file(p);
        pthread_mutex_init(&i2c_mutex[p], NULL);
    }
    pthread_t tid;
    /* Created last, because the thread may use the key types, default speeds and port locks as
       soon as it runs. */
    int rc = pthread_create(&tid, NULL, pltfm_transceiver_hw_oir_monitor, NULL);
    if (rc != 0) {
        PI_LOG("OIR Monitor Thread creation failed: %d\n", rc);
        pthread_mutex_unlock(&once_lock);
        return PLTFM_DRIVER_ERROR;
    }
    /* The thread loops without end and nobody joins it. */
    pthread_detach(tid);
    started = 1;
    pthread_mutex_unlock(&once_lock);
    return PLTFM_SUCCESS;
}
