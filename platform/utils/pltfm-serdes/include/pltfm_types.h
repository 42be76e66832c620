/*
 * Common types of the pltfm-serdes platform library: status codes, the
 * attribute record every key and value list is made of, the port description
 * passed between the library's modules and the port states.
 */
#ifndef PLTFM_TYPES_H
#define PLTFM_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the vocabulary the library's modules exchange: int status results in which zero means
   success, typed text attributes, and port descriptions and states. Lookup keys and the values of
   a settings row are lists of the same pltfm_attr_t, told apart by the type in each record. The
   explicit enum numbers keep a name's value fixed when lines are moved or inserted. */
typedef enum pltfm_reason_e {
    PLTFM_SUCCESS = 0,
    PLTFM_UNINIT = 1,
    PLTFM_BUSY = 2,
    PLTFM_CONFIG = 3,
    PLTFM_MEMORY = 4,
    PLTFM_PARAM = 5,
    PLTFM_EXIST = 6,
    PLTFM_MULTI_EXIST = 7,
    PLTFM_ENTRY_REPLACED = 8,
    PLTFM_LENGTH_MISMATCH = 9,
    PLTFM_NOTFOUND = 10,
    PLTFM_INVAL = 11,
    PLTFM_UNSUPPORTED = 12,
    PLTFM_RESOURCE_FULL = 13,
    PLTFM_TIMEOUT = 14,
    PLTFM_DEVICE_ACCESS_ERROR = 15,
    PLTFM_DRIVER_ERROR = 16,
} pltfm_reason_e;

typedef int pltfm_status_t;

/* PLTFM_ATTR_AN is zero, so a zeroed record already reads as a valid type; code filling a record
   has to set key and cannot take zero to mean unset. PLTFM_ATTR_MAX is one past the last type: 42
   for types 0 to 41. */
typedef enum pltfm_attr_type_e {
    PLTFM_ATTR_AN = 0,
    PLTFM_ATTR_AN_ABILITY = 1,
    PLTFM_ATTR_CABLE_TYPE = 2,
    PLTFM_ATTR_ENCODING = 3,
    PLTFM_ATTR_FEC = 4,
    PLTFM_ATTR_FRONT_PORT = 5,
    PLTFM_ATTR_INDEX = 6,
    PLTFM_ATTR_LANE = 7,
    PLTFM_ATTR_LINK_TRAINING = 8,
    PLTFM_ATTR_NUM_LANES = 9,
    PLTFM_ATTR_OPTICAL_MODULE_CTLE = 10,
    PLTFM_ATTR_OPTICAL_MODULE_HOST_CTLE_FOR_TP1A = 11,
    PLTFM_ATTR_OPTICAL_MODULE_HTX_AMPLITUDE = 12,
    PLTFM_ATTR_OPTICAL_MODULE_HTX_EQ = 13,
    PLTFM_ATTR_OPTICAL_MODULE_HTX_TXEQ_POST = 14,
    PLTFM_ATTR_OPTICAL_MODULE_HTX_TXEQ_PRE = 15,
    PLTFM_ATTR_RX_AGC_TARGET = 16,
    PLTFM_ATTR_RX_CTLE_BW = 17,
    PLTFM_ATTR_RX_CTLE_HF = 18,
    PLTFM_ATTR_RX_CTLE_LF = 19,
    PLTFM_ATTR_RX_EQ_COARSE_TUNE_EFFORT_25G = 20,
    PLTFM_ATTR_RX_EQ_COARSE_TUNE_EFFORT_50G = 21,
    PLTFM_ATTR_RX_EQ_FINE_TUNE_EFFORT_25G = 22,
    PLTFM_ATTR_RX_EQ_FINE_TUNE_EFFORT_50G = 23,
    PLTFM_ATTR_RX_EYE_DISQUALIFY_THRESHOLD_25G = 24,
    PLTFM_ATTR_RX_GAINSHAPE1 = 25,
    PLTFM_ATTR_RX_GAINSHAPE2 = 26,
    PLTFM_ATTR_SD_OPTICAL_MODE = 27,
    PLTFM_ATTR_SD_RESET_25G = 28,
    PLTFM_ATTR_SD_RESET_THRESHOLD = 29,
    PLTFM_ATTR_SD_RESET_THRESHOLD_25G = 30,
    PLTFM_ATTR_SPEED = 31,
    PLTFM_ATTR_TX_EQ_ATTN = 32,
    PLTFM_ATTR_TX_EQ_MAIN = 33,
    PLTFM_ATTR_TX_EQ_POST = 34,
    PLTFM_ATTR_TX_EQ_POST1 = 35,
    PLTFM_ATTR_TX_EQ_POST2 = 36,
    PLTFM_ATTR_TX_EQ_PRE1 = 37,
    PLTFM_ATTR_TX_EQ_PRE2 = 38,
    PLTFM_ATTR_TX_EQ_PRE3 = 39,
    PLTFM_ATTR_VENDOR = 40,
    PLTFM_ATTR_VERSION = 41,
    PLTFM_ATTR_MAX = 42,
} pltfm_attr_type_e;

typedef pltfm_attr_type_e pltfm_attr_type_t;

/* Counts the terminating zero as well, hence 23 characters of text. Interface names and the
   caller's cable type buffer are sized by it too, so a change here reaches beyond attributes. */
#define PLTFM_ATTR_VALUE_SIZE 24

/* One key or value: a type and its text, at most 23 characters (longer text
 * is cut when stored). Numbers travel as decimal text. */
typedef struct pltfm_attr_s {
    pltfm_attr_type_t key;
    char value[PLTFM_ATTR_VALUE_SIZE];
} pltfm_attr_t;

typedef struct pltfm_port_s {
    char intf_name[PLTFM_ATTR_VALUE_SIZE];
    int fp_port_id;
    int fp_start_lane;
    int fp_num_lanes;
    int cur_start_lane;
    int cur_num_lanes;
} pltfm_port_t;

/* PLTFM_PORT_PRE_INIT is zero, so zeroed state storage cannot be told from a port recorded in that
   state. */
typedef enum pltfm_port_state_e {
    PLTFM_PORT_PRE_INIT = 0,
    PLTFM_PORT_INIT = 1,
    PLTFM_PORT_DOWN = 2,
    PLTFM_PORT_LINK_UP = 3,
    PLTFM_PORT_LINK_DOWN = 4,
    PLTFM_PORT_INSERTED = 5,
} pltfm_port_state_e;

typedef pltfm_port_state_e pltfm_port_state_t;

#ifdef __cplusplus
}
#endif

#endif
