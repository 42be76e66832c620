// SPDX-License-Identifier: GPL-2.0
/*
 * hvk27: CPU-module CPLD of maker A's Q3-64D board.  Identity and the
 * reset cause saved at probe.
 */
#include "halvo_cpld.h"

CPLD_RO(code_ver, 0, F_PAIR(0x01, 0x00));
CPLD_RO(board_id, 0, F_FIELD(0x02, 0, 0xf, "0x%02x\n"));
CPLD_RO(pcb_ver, 4, F_FIELD(0x02, 4, 0xf, "0x%02x\n"));
CPLD_RW(scratch, 0, F_SCRATCH(0x04));
CPLD_RO(reset_cause, 0, F_RESET_CAUSE);

static struct attribute *hvk27_attributes[] = {
	CPLD_REF(code_ver),
	CPLD_REF(board_id),
	CPLD_REF(pcb_ver),
	CPLD_REF(scratch),
	CPLD_REF(reset_cause),
	NULL
};

static const struct attribute_group hvk27_group = {
	.attrs = hvk27_attributes,
};

/* Saves the reset cause (0x52), then sets 0x2f. */
static void hvk27_probe_actions(struct cpld_data *cpld)
{
	cpld_save_reset_cause(cpld, 0x52, 0x2f, 0x01);
}

static const struct cpld_desc hvk27_desc = {
	.found_msg = "Halvo SCM CPLD chip found.\n",
	.group = &hvk27_group,
	.priv_size = sizeof(struct cpld_cause_data),
	.probe_actions = hvk27_probe_actions,
};

HALVO_CPLD_MODULE(hvk27, 0x35, hvk27_desc, "HALVO SCM CPLD driver");
