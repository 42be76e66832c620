/*
 * Stand-in for the devport attribute header of the Tesvane TXS switch-chip
 * SDK: the attribute record the SDK hands to its platform library, the union
 * members and their bitmap flags, the rx tune-effort values, the devport
 * attribute numbers, and the signatures of the platform callbacks the SDK
 * looks up by name in the library it loads.
 */
#ifndef TXS_H
#define TXS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t txs_attr_id_t;
typedef uint8_t txs_bool_t;

/* A list member: count elements at arr, owned by whoever made the list. */
typedef struct txs_u8_list_s {
    uint32_t count;
    uint8_t* arr;
} txs_u8_list_t;

typedef struct txs_i8_list_s {
    uint32_t count;
    int8_t* arr;
} txs_i8_list_t;

typedef struct txs_u32_list_s {
    uint32_t count;
    uint32_t* arr;
} txs_u32_list_t;

typedef uint32_t txs_devport_an_bp_tech_ability_t;

typedef struct txs_devport_an_bp_tech_ability_list_s {
    uint32_t count;
    txs_devport_an_bp_tech_ability_t* arr;
} txs_devport_an_bp_tech_ability_list_t;

typedef union txs_attr_value_u {
    uint32_t u32;
    txs_bool_t data;
    txs_u8_list_t u8_list;
    txs_i8_list_t i8_list;
    txs_u32_list_t u32_list;
    txs_devport_an_bp_tech_ability_list_t devport_an_bp_tech_ability_list;
} txs_attr_value_t;

/* One flag per union member: set for the member that holds the value. */
typedef uint32_t txs_attr_value_bitmap_t;
#define TXS_ATTR_VALUE_U32 (1u << 0)
#define TXS_ATTR_VALUE_DATA (1u << 1)
#define TXS_ATTR_VALUE_U8_LIST (1u << 2)
#define TXS_ATTR_VALUE_I8_LIST (1u << 3)
#define TXS_ATTR_VALUE_U32_LIST (1u << 4)
#define TXS_ATTR_VALUE_DEVPORT_AN_BP_TECH_ABILITY_LIST (1u << 5)

typedef struct txs_attr_s {
    txs_attr_id_t id;
    txs_attr_value_t value;
    txs_attr_value_bitmap_t bitmap;
} txs_attr_t;

typedef enum txs_devport_rx_tune_effort_e {
    TXS_DEVPORT_RX_TUNE_EFFORT_LOW = 0,
    TXS_DEVPORT_RX_TUNE_EFFORT_HIGH = 1,
    TXS_DEVPORT_RX_TUNE_EFFORT_MEDIUM = 16,
} txs_devport_rx_tune_effort_e;

typedef enum txs_devport_attr_e {
    TXS_DEVPORT_ATTR_SERDES_GROUP = 1,
    TXS_DEVPORT_ATTR_START_LANE = 5,
    TXS_DEVPORT_ATTR_NUM_LANES = 6,
    TXS_DEVPORT_ATTR_SPEED = 8,
    TXS_DEVPORT_ATTR_AUTO_NEG = 16,
    TXS_DEVPORT_ATTR_AUTO_NEG_LD_BP_TECH_ABILITY = 17,
    TXS_DEVPORT_ATTR_LINK_TRAINING = 21,
    TXS_DEVPORT_ATTR_TX_EQ_PRE1 = 43,
    TXS_DEVPORT_ATTR_TX_EQ_PRE2 = 44,
    TXS_DEVPORT_ATTR_TX_EQ_PRE3 = 45,
    TXS_DEVPORT_ATTR_TX_EQ_ATTN = 46,
    TXS_DEVPORT_ATTR_TX_EQ_POST = 47,
    TXS_DEVPORT_ATTR_RX_CTLE_LF = 50,
    TXS_DEVPORT_ATTR_RX_CTLE_HF = 51,
    TXS_DEVPORT_ATTR_RX_CTLE_BW = 52,
    TXS_DEVPORT_ATTR_RX_GAINSHAPE1 = 53,
    TXS_DEVPORT_ATTR_RX_GAINSHAPE2 = 54,
    TXS_DEVPORT_ATTR_RX_AGC_TARGET = 55,
    TXS_DEVPORT_ATTR_RX_EYE_DISQUALIFY_THRESHOLD_25G = 56,
    TXS_DEVPORT_ATTR_RX_EQ_COARSE_TUNE_EFFORT_25G = 58,
    TXS_DEVPORT_ATTR_RX_EQ_COARSE_TUNE_EFFORT_50G = 59,
    TXS_DEVPORT_ATTR_RX_EQ_FINE_TUNE_EFFORT_25G = 61,
    TXS_DEVPORT_ATTR_RX_EQ_FINE_TUNE_EFFORT_50G = 62,
    TXS_DEVPORT_ATTR_SD_RESET_25G = 75,
    TXS_DEVPORT_ATTR_SD_RESET_THRESHOLD_25G = 76,
} txs_devport_attr_e;

/* The platform callbacks the SDK resolves in its platform library. */
typedef int (*txs_pltfm_start_fn)(const char* platform);
typedef txs_attr_t* (*txs_pltfm_port_pre_init_fn)(const char* intf_name, txs_attr_t* attrs, uint32_t* count);
typedef int (*txs_pltfm_port_event_fn)(const char* intf_name, txs_attr_t* attrs, uint32_t* count);
typedef int (*txs_pltfm_port_down_fn)(const char* intf_name);

#ifdef __cplusplus
}
#endif

#endif
