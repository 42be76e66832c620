// SPDX-License-Identifier: GPL-2.0
/*
 * hvk26: system-management-board CPLD of maker A's Q3-64D board.  Identity
 * and the presence, state and power-good bits of the two power supplies.
 */
#include "halvo_cpld.h"

CPLD_RO(code_ver, 0, F_PAIR(0x01, 0x00));
CPLD_RO(board_id, 0, F_FIELD(0x02, 0, 0xf, "0x%02x\n"));
CPLD_RO(pcb_ver, 4, F_FIELD(0x02, 4, 0xf, "0x%02x\n"));
CPLD_RW(scratch, 0, F_SCRATCH(0x04));
CPLD_RO(psu1_present, 0, F_BIT(0x14, 0));
CPLD_RO(psu2_present, 1, F_BIT(0x14, 1));
/* The state bits run the other way round from the presence bits. */
CPLD_RO(psu1_state, 2, F_BIT(0x19, 2));
CPLD_RO(psu2_state, 0, F_BIT(0x19, 0));
CPLD_RO(psu1_pwr_ok, 1, F_BIT(0x90, 1));
CPLD_RO(psu2_pwr_ok, 0, F_BIT(0x90, 0));

static struct attribute *hvk26_attributes[] = {
	CPLD_REF(code_ver),
	CPLD_REF(board_id),
	CPLD_REF(pcb_ver),
	CPLD_REF(scratch),
	CPLD_REF(psu1_present),
	CPLD_REF(psu2_present),
	CPLD_REF(psu1_state),
	CPLD_REF(psu2_state),
	CPLD_REF(psu1_pwr_ok),
	CPLD_REF(psu2_pwr_ok),
	NULL
};

static const struct attribute_group hvk26_group = {
	.attrs = hvk26_attributes,
};

static const struct cpld_desc hvk26_desc = {
	.found_msg = "Halvo SMB CPLD chip found.\n",
	.group = &hvk26_group,
	.priv_size = sizeof(struct cpld_data),
};

HALVO_CPLD_MODULE(hvk26, 0x60, hvk26_desc, "HALVO SMB CPLD driver");
