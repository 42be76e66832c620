/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Shared table of the two Q3-32D port CPLDs (hvk08, hvk07).  The including
 * module defines Q3_TAG and Q3_PORTS(X), which calls X(port, slot) for its
 * 16 QSFP ports in slot order.  Slot s is bit 7 - s % 8 of register
 * base + s / 8.
 */
#ifndef Q3_32D_PORT_H
#define Q3_32D_PORT_H

#include <linux/delay.h>

#include "halvo_cpld.h"

struct q3_port_data {
	struct cpld_data cpld;
	int reset_list[16];	/* user-space flag per slot; never sent to the CPLD */
};

#define Q3_BIT(s) (7 - (s) % 8)
#define Q3_PORT_ATTRS(n, s)						\
	/* reset is active low: 0 holds the port in reset */		\
	CPLD_RW(qsfp##n##_rstn, Q3_BIT(s), F_BIT_RW(0x11 + (s) / 8, Q3_BIT(s))); \
	CPLD_RW(qsfp##n##_lpmod, Q3_BIT(s), F_BIT_RW(0x21 + (s) / 8, Q3_BIT(s))); \
	CPLD_RW(qsfp##n##_modsel, Q3_BIT(s), F_BIT_RW(0x31 + (s) / 8, Q3_BIT(s))); \
	CPLD_RO(qsfp##n##_prs, Q3_BIT(s), F_BIT(0x51 + (s) / 8, Q3_BIT(s))); \
	CPLD_RO(qsfp##n##_int, Q3_BIT(s), F_BIT(0x61 + (s) / 8, Q3_BIT(s))); \
	CPLD_RW(qsfp##n##_reset, s,					\
		F_CACHED_RW(struct q3_port_data, reset_list[s], "%d\n"));	\
	CPLD_RW(qsfp##n##_led, s, F_HEX(0x90 + (s), 0xff),		\
		.store = CPLD_STORE_BYTE, .base = 16, .max = 0xff);

#define Q3_REF_RSTN(n, s) CPLD_REF(qsfp##n##_rstn),
#define Q3_REF_LPMOD(n, s) CPLD_REF(qsfp##n##_lpmod),
#define Q3_REF_MODSEL(n, s) CPLD_REF(qsfp##n##_modsel),
#define Q3_REF_PRS(n, s) CPLD_REF(qsfp##n##_prs),
#define Q3_REF_INT(n, s) CPLD_REF(qsfp##n##_int),
#define Q3_REF_RESET(n, s) CPLD_REF(qsfp##n##_reset),
#define Q3_REF_LED(n, s) CPLD_REF(qsfp##n##_led),

CPLD_RO(code_ver, 0, F_HEX(0x01, 0xff));
CPLD_RW(led_test_amb, 0, F_BIT_RW(0x08, 0));
CPLD_RW(led_test_grn, 1, F_BIT_RW(0x08, 1));
CPLD_RW(led_test_blink, 3, F_BIT_RW(0x08, 3));
CPLD_RW(led_test_src_sel, 7, F_BIT_RW(0x08, 7));
CPLD_RW(scratch, 0, F_SCRATCH(0x0f));
CPLD_RW(rst_pld_soft, 0, F_BIT_RW(0x10, 0));
Q3_PORTS(Q3_PORT_ATTRS)
CPLD_RO(hitless_en, 0, F_BIT(0x39, 0));
CPLD_RO(modprs_reg1, 1, F_HEX(0x51, 0xff));
CPLD_RO(modprs_reg2, 2, F_HEX(0x52, 0xff));
CPLD_RO(code_day, 0, F_DEC(0xf0));
CPLD_RO(code_month, 0, F_DEC(0xf1));
CPLD_RO(code_year, 0, F_DEC(0xf2));

/*
 * Attribute order: code_ver, the module's sync files, Q3_ATTRS_BODY, the
 * module's SFP files, Q3_ATTRS_TAIL.
 */
#define Q3_ATTRS_BODY							\
	CPLD_REF(led_test_amb),						\
	CPLD_REF(led_test_grn),						\
	CPLD_REF(led_test_blink),					\
	CPLD_REF(led_test_src_sel),					\
	CPLD_REF(scratch),						\
	CPLD_REF(rst_pld_soft),						\
	Q3_PORTS(Q3_REF_RSTN)						\
	Q3_PORTS(Q3_REF_LPMOD)						\
	Q3_PORTS(Q3_REF_MODSEL)						\
	CPLD_REF(hitless_en),						\
	Q3_PORTS(Q3_REF_PRS)						\
	CPLD_REF(modprs_reg1),						\
	CPLD_REF(modprs_reg2),						\
	Q3_PORTS(Q3_REF_INT)

#define Q3_ATTRS_TAIL							\
	CPLD_REF(code_day),						\
	CPLD_REF(code_month),						\
	CPLD_REF(code_year),						\
	Q3_PORTS(Q3_REF_RESET)						\
	Q3_PORTS(Q3_REF_LED)

static void q3_dump_reg(struct cpld_data *data)
{
	cpld_dump_group(data, Q3_TAG, "QSFP_RESET_REG", 0x11, 2);
	cpld_dump_group(data, Q3_TAG, "QSFP_LPMODE_REG", 0x21, 2);
	cpld_dump_group(data, Q3_TAG, "QSFP_MODSEL_REG", 0x31, 2);
	cpld_dump_group(data, Q3_TAG, "QSFP_MODPRES_REG", 0x51, 2);
}

/*
 * Holds every port in reset with low power set and select cleared for two
 * seconds, then releases the resets.  Failed writes are logged and skipped.
 */
static void q3_reset_ports(struct cpld_data *data)
{
	dev_info(&data->client->dev,
		 Q3_TAG "Reseting QSFPs and SWPLD Registers...\n");
	cpld_i2c_write(data, 0x11, 0x00);
	cpld_i2c_write(data, 0x12, 0x00);
	cpld_i2c_write(data, 0x21, 0xff);
	cpld_i2c_write(data, 0x22, 0xff);
	cpld_i2c_write(data, 0x31, 0x00);
	cpld_i2c_write(data, 0x32, 0x00);
	msleep(2000);
	cpld_i2c_write(data, 0x11, 0xff);
	cpld_i2c_write(data, 0x12, 0xff);
	dev_info(&data->client->dev,
		 Q3_TAG "QSFPs and SWPLD Registers reset done.\n");
}

static void q3_clear_reset_flags(struct cpld_data *cpld)
{
	struct q3_port_data *data = container_of(cpld, struct q3_port_data, cpld);

	mutex_lock(&cpld->update_lock);
	memset(data->reset_list, 0, sizeof(data->reset_list));
	mutex_unlock(&cpld->update_lock);
}

#endif /* Q3_32D_PORT_H */
