// SPDX-License-Identifier: GPL-2.0
/*
 * hvk03: second port CPLD of maker A's Q4-64D board: QSFP ports 17-32 and
 * 49-64.  Same register map as hvk02; its SFP registers are unused.
 */
#define Q4_TAG "[HVK03]"
#define Q4_PORTS(X)							\
	X(17, 0) X(18, 1) X(19, 2) X(20, 3) X(21, 4) X(22, 5) X(23, 6)	\
	X(24, 7) X(25, 8) X(26, 9) X(27, 10) X(28, 11) X(29, 12)	\
	X(30, 13) X(31, 14) X(32, 15)					\
	X(49, 16) X(50, 17) X(51, 18) X(52, 19) X(53, 20) X(54, 21)	\
	X(55, 22) X(56, 23) X(57, 24) X(58, 25) X(59, 26) X(60, 27)	\
	X(61, 28) X(62, 29) X(63, 30) X(64, 31)

#include "q4_64d_port.h"

static struct attribute *hvk03_attributes[] = {
	Q4_ATTRS_HEAD,
	Q4_ATTRS_TAIL
	NULL
};

static const struct attribute_group hvk03_group = {
	.attrs = hvk03_attributes,
};

static void hvk03_probe_actions(struct cpld_data *data)
{
	q4_dump_reg(data);
	q4_reset_ports(data);
	q4_dump_reg(data);
}

static const struct cpld_desc hvk03_desc = {
	.found_msg = "Halvo HVK03 chip found.\n",
	.group = &hvk03_group,
	.priv_size = sizeof(struct cpld_data),
	.probe_actions = hvk03_probe_actions,
};

HALVO_CPLD_MODULE(hvk03, 0x45, hvk03_desc, "HALVO CPLD driver");
