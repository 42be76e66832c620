// SPDX-License-Identifier: GPL-2.0
/*
 * hvk08: first port CPLD of maker A's Q3-32D board: QSFP ports 1-16 and
 * four bits of the synchronous-clock logic.
 */
#define Q3_TAG "[HVK02]"
#define Q3_PORTS(X)							\
	X(1, 0) X(2, 1) X(3, 2) X(4, 3) X(5, 4) X(6, 5) X(7, 6) X(8, 7)	\
	X(9, 8) X(10, 9) X(11, 10) X(12, 11) X(13, 12) X(14, 13)	\
	X(15, 14) X(16, 15)

#include "q3_32d_port.h"

CPLD_RW(sync_clk_sel0, 0, F_BIT_RW(0x04, 0));
CPLD_RW(sync_clk_sel1, 1, F_BIT_RW(0x04, 1));
CPLD_RO(sync_cpld, 6, F_BIT(0x04, 6));
CPLD_RO(sync_presence, 7, F_BIT(0x04, 7));

static struct attribute *hvk08_attributes[] = {
	CPLD_REF(code_ver),
	CPLD_REF(sync_clk_sel0),
	CPLD_REF(sync_clk_sel1),
	CPLD_REF(sync_cpld),
	CPLD_REF(sync_presence),
	Q3_ATTRS_BODY
	Q3_ATTRS_TAIL
	NULL
};

static const struct attribute_group hvk08_group = {
	.attrs = hvk08_attributes,
};

static void hvk08_probe_actions(struct cpld_data *data)
{
	q3_dump_reg(data);
	q3_reset_ports(data);
	q3_dump_reg(data);
	q3_clear_reset_flags(data);
}

static const struct cpld_desc hvk08_desc = {
	.found_msg = "Halvo-4180-YVRK-Q3-32D HVK02 chip found.\n",
	.group = &hvk08_group,
	.priv_size = sizeof(struct q3_port_data),
	.probe_actions = hvk08_probe_actions,
};

HALVO_CPLD_MODULE(hvk08, 0x34, hvk08_desc, "HALVO-4180-YVRK-Q3-32D CPLD driver");
