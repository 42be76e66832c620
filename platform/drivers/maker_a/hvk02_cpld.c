// SPDX-License-Identifier: GPL-2.0
/*
 * hvk02: first port CPLD of maker A's Q4-64D board: QSFP ports 1-16 and
 * 33-48, and the SFP ports 65 and 66.
 */
#define Q4_TAG "[HVK02]"
#define Q4_PORTS(X)							\
	X(1, 0) X(2, 1) X(3, 2) X(4, 3) X(5, 4) X(6, 5) X(7, 6) X(8, 7)	\
	X(9, 8) X(10, 9) X(11, 10) X(12, 11) X(13, 12) X(14, 13)	\
	X(15, 14) X(16, 15)						\
	X(33, 16) X(34, 17) X(35, 18) X(36, 19) X(37, 20) X(38, 21)	\
	X(39, 22) X(40, 23) X(41, 24) X(42, 25) X(43, 26) X(44, 27)	\
	X(45, 28) X(46, 29) X(47, 30) X(48, 31)

#include "q4_64d_port.h"

/* SFP status 0x45 and control 0x44. */
CPLD_RO(port_65_tx_fault, 2, F_BIT(0x45, 2));
CPLD_RO(port_65_rx_los, 1, F_BIT(0x45, 1));
CPLD_RO(port_65_prs, 0, F_BIT(0x45, 0));
CPLD_RO(port_66_tx_fault, 6, F_BIT(0x45, 6));
CPLD_RO(port_66_rx_los, 5, F_BIT(0x45, 5));
CPLD_RO(port_66_prs, 4, F_BIT(0x45, 4));
CPLD_RW(port_65_tx_en, 0, F_BIT_RW(0x44, 0));
CPLD_RW(port_65_led, 2, F_FIELD_RW(0x44, 2, 0x3, "%d\n", 10, 3));
CPLD_RW(port_66_tx_en, 4, F_BIT_RW(0x44, 4));
CPLD_RW(port_66_led, 6, F_FIELD_RW(0x44, 6, 0x3, "%d\n", 10, 3));

static struct attribute *hvk02_attributes[] = {
	Q4_ATTRS_HEAD,
	CPLD_REF(port_65_tx_fault),
	CPLD_REF(port_65_rx_los),
	CPLD_REF(port_65_prs),
	CPLD_REF(port_66_tx_fault),
	CPLD_REF(port_66_rx_los),
	CPLD_REF(port_66_prs),
	CPLD_REF(port_65_tx_en),
	CPLD_REF(port_65_led),
	CPLD_REF(port_66_tx_en),
	CPLD_REF(port_66_led),
	Q4_ATTRS_TAIL
	NULL
};

static const struct attribute_group hvk02_group = {
	.attrs = hvk02_attributes,
};

static void hvk02_probe_actions(struct cpld_data *data)
{
	q4_dump_reg(data);
	q4_reset_ports(data);
	/* both SFP transmitters off, both SFP LED fields 0 */
	cpld_i2c_write(data, 0x44, 0x00);
	q4_dump_reg(data);
}

static const struct cpld_desc hvk02_desc = {
	.found_msg = "Halvo HVK02 chip found.\n",
	.group = &hvk02_group,
	.priv_size = sizeof(struct cpld_data),
	.probe_actions = hvk02_probe_actions,
};

HALVO_CPLD_MODULE(hvk02, 0x41, hvk02_desc, "HALVO CPLD driver");
