// SPDX-License-Identifier: GPL-2.0
/*
 * hvk07: second port CPLD of maker A's Q3-32D board: QSFP ports 17-32 and
 * the SFP port sfp0.
 */
#define Q3_TAG "[HVK03]"
#define Q3_PORTS(X)							\
	X(17, 0) X(18, 1) X(19, 2) X(20, 3) X(21, 4) X(22, 5) X(23, 6)	\
	X(24, 7) X(25, 8) X(26, 9) X(27, 10) X(28, 11) X(29, 12)	\
	X(30, 13) X(31, 14) X(32, 15)

#include "q3_32d_port.h"

/* SFP status 0x71 and control 0x72. */
CPLD_RO(sfp0_tx_fault, 4, F_BIT(0x71, 4));
CPLD_RO(sfp0_rx_los, 5, F_BIT(0x71, 5));
CPLD_RO(sfp0_prs, 6, F_BIT(0x71, 6));
CPLD_RW(sfp0_tx_en, 7, F_BIT_RW(0x72, 7));
CPLD_RW(sfp0_led, 4, F_FIELD_RW(0x72, 4, 0x3, "%d\n", 10, 3));

static struct attribute *hvk07_attributes[] = {
	CPLD_REF(code_ver),
	Q3_ATTRS_BODY
	CPLD_REF(sfp0_tx_fault),
	CPLD_REF(sfp0_rx_los),
	CPLD_REF(sfp0_prs),
	CPLD_REF(sfp0_tx_en),
	CPLD_REF(sfp0_led),
	Q3_ATTRS_TAIL
	NULL
};

static const struct attribute_group hvk07_group = {
	.attrs = hvk07_attributes,
};

static void hvk07_probe_actions(struct cpld_data *data)
{
	q3_dump_reg(data);
	q3_reset_ports(data);
	/* SFP transmitter on, SFP LED field 0 */
	cpld_i2c_write(data, 0x72, 0x80);
	q3_dump_reg(data);
	q3_clear_reset_flags(data);
}

static const struct cpld_desc hvk07_desc = {
	.found_msg = "Halvo-4180-YVRK-Q3-32D HVK03 chip found.\n",
	.group = &hvk07_group,
	.priv_size = sizeof(struct q3_port_data),
	.probe_actions = hvk07_probe_actions,
};

HALVO_CPLD_MODULE(hvk07, 0x35, hvk07_desc, "HALVO-4180-YVRK-Q3-32D CPLD driver");
