/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Every operation of the board back-end in table order, for inclusion
 * where S3IP_OP and S3IP_NONE are defined (the back-end has every member).
 * No include guard: each inclusion expands the list anew.
 */
#define S3IP_BACKEND_ORDER
#include "ops_temp_sensor.h"
#include "ops_vol_sensor.h"
#include "ops_curr_sensor.h"
#include "ops_syseeprom.h"
#include "ops_fan.h"
#include "ops_psu.h"
#include "ops_transceiver.h"
#include "ops_sysled.h"
#include "ops_fpga.h"
#include "ops_cpld.h"
#include "ops_watchdog.h"
#include "ops_slot.h"
#include "ops_system.h"
#include "ops_eeprom.h"
#undef S3IP_BACKEND_ORDER
