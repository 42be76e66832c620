// SPDX-License-Identifier: GPL-2.0
/*
 * hvk29: power-distribution-board CPLD of maker A's Q3-64D board.
 * Publishes only the CPLD code version.
 */
#include "halvo_cpld.h"

CPLD_RO(code_ver, 0, F_PAIR(0x01, 0x00));

static struct attribute *hvk29_attributes[] = {
	CPLD_REF(code_ver),
	NULL
};

static const struct attribute_group hvk29_group = {
	.attrs = hvk29_attributes,
};

static const struct cpld_desc hvk29_desc = {
	.found_msg = "Halvo PDB_R CPLD chip found.\n",
	.group = &hvk29_group,
	.priv_size = sizeof(struct cpld_data),
};

HALVO_CPLD_MODULE(hvk29, 0x60, hvk29_desc, "HALVO PDB_R CPLD driver");
