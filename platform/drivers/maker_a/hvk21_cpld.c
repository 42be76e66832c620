// SPDX-License-Identifier: GPL-2.0
/*
 * hvk21: CPU CPLD of maker A's Q4-64D board: versions, the host watchdog,
 * the reset cause saved at probe and the hitless-restart flag.
 */
#include "halvo_cpld.h"

/* Watchdog time-out in seconds per code of 0x07 bits 4-6. */
static const int hvk21_wd_seconds[8] = { 5, 10, 30, 60, 180, 240, 360, 480 };

CPLD_RW(scratch, 0, F_SCRATCH(0x00));
CPLD_RO(code_ver, 0, F_HEX(0x01, 0xff));
CPLD_RO(board_ver, 0, F_HEX(0x02, 0x07));
CPLD_RW(wd_punch, 0, F_BIT_RW(0x07, 0));
CPLD_RW(wd_enable, 3, F_BIT_RW(0x07, 3));
CPLD_RW(wd_timer, 4, .show = CPLD_SHOW_LOOKUP,
	F_FIELD_RW(0x07, 4, 0x7, "%d: %d seconds\n", 10, 7),
	.table = hvk21_wd_seconds);
CPLD_RO(reset_cause, 0, F_RESET_CAUSE);
CPLD_RO(hitless_en, 0, F_BIT(0x40, 0));
CPLD_RO(code_day, 0, F_DEC(0xf0));
CPLD_RO(code_month, 0, F_DEC(0xf1));
CPLD_RO(code_year, 0, F_DEC(0xf2));

static struct attribute *hvk21_attributes[] = {
	CPLD_REF(scratch),
	CPLD_REF(code_ver),
	CPLD_REF(board_ver),
	CPLD_REF(wd_punch),
	CPLD_REF(wd_enable),
	CPLD_REF(wd_timer),
	CPLD_REF(reset_cause),
	CPLD_REF(hitless_en),
	CPLD_REF(code_day),
	CPLD_REF(code_month),
	CPLD_REF(code_year),
	NULL
};

static const struct attribute_group hvk21_group = {
	.attrs = hvk21_attributes,
};

/* Saves the reset cause (0x28), then clears it for the next reset. */
static void hvk21_probe_actions(struct cpld_data *cpld)
{
	cpld_save_reset_cause(cpld, 0x28, 0x28, 0x00);
}

static const struct cpld_desc hvk21_desc = {
	.found_msg = "Halvo CPUCPLD chip found.\n",
	.group = &hvk21_group,
	.priv_size = sizeof(struct cpld_cause_data),
	.probe_actions = hvk21_probe_actions,
};

HALVO_CPLD_MODULE(hvk21, 0x40, hvk21_desc, "HALVO CPLD driver");
