/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Shared table of the two Q4-64D port CPLDs (hvk02, hvk03).  Both CPLDs have
 * one register map; the including module defines Q4_TAG and Q4_PORTS(X),
 * which calls X(port, slot) for each of its 32 QSFP ports in slot order.
 * Slot s is bit s % 8 of register base + s / 8.
 */
#ifndef Q4_64D_PORT_H
#define Q4_64D_PORT_H

#include <linux/delay.h>

#include "halvo_cpld.h"

#define Q4_PORT_ATTRS(p, s)						\
	CPLD_RW(port_##p##_rst, (s) % 8, F_BIT_RW(0x30 + (s) / 8, (s) % 8)); \
	CPLD_RW(port_##p##_lpmod, (s) % 8, F_BIT_RW(0x34 + (s) / 8, (s) % 8)); \
	CPLD_RW(port_##p##_modsel, (s) % 8, F_BIT_RW(0x38 + (s) / 8, (s) % 8)); \
	CPLD_RO(port_##p##_prs, (s) % 8, F_BIT(0x3c + (s) / 8, (s) % 8)); \
	/* 16-bit LED code: low byte 0x90 + 2s, high byte 0x91 + 2s */	\
	CPLD_RW(port_##p##_led, s, .show = CPLD_SHOW_WORD,		\
		.store = CPLD_STORE_WORD, .reg = 0x90 + 2 * (s),	\
		.reg2 = 0x91 + 2 * (s));				\
	/* breakout number: even slots in the low nibble, odd in the high */ \
	CPLD_RW(port_##p##_brknum, s,					\
		F_FIELD_RW(0xd0 + (s) / 2, 4 * ((s) % 2), 0xf, "0x%x\n", 16, 15));

#define Q4_REF_RST(p, s) CPLD_REF(port_##p##_rst),
#define Q4_REF_LPMOD(p, s) CPLD_REF(port_##p##_lpmod),
#define Q4_REF_MODSEL(p, s) CPLD_REF(port_##p##_modsel),
#define Q4_REF_PRS(p, s) CPLD_REF(port_##p##_prs),
#define Q4_REF_LED(p, s) CPLD_REF(port_##p##_led),
#define Q4_REF_BRKNUM(p, s) CPLD_REF(port_##p##_brknum),

CPLD_RW(scratch, 0, F_SCRATCH(0x00));
CPLD_RO(code_ver, 0, F_HEX(0x01, 0xff));
CPLD_RO(board_ver, 0, F_HEX(0x02, 0x07));
CPLD_RW(led_test_amb, 0, F_BIT_RW(0x08, 0));
CPLD_RW(led_test_grn, 1, F_BIT_RW(0x08, 1));
CPLD_RW(led_test_blink, 3, F_BIT_RW(0x08, 3));
CPLD_RW(led_test_src_sel, 7, F_BIT_RW(0x08, 7));
CPLD_RW(rst_pld_soft, 0, F_BIT_RW(0x10, 0));
Q4_PORTS(Q4_PORT_ATTRS)
CPLD_RO(modprs_reg1, 1, F_HEX(0x3c, 0xff));
CPLD_RO(modprs_reg2, 2, F_HEX(0x3d, 0xff));
CPLD_RO(modprs_reg3, 3, F_HEX(0x3e, 0xff));
CPLD_RO(modprs_reg4, 4, F_HEX(0x3f, 0xff));
CPLD_RO(code_day, 0, F_DEC(0xf0));
CPLD_RO(code_month, 0, F_DEC(0xf1));
CPLD_RO(code_year, 0, F_DEC(0xf2));

/* Attribute order: these, the module's SFP files, then Q4_ATTRS_TAIL. */
#define Q4_ATTRS_HEAD							\
	CPLD_REF(scratch),						\
	CPLD_REF(code_ver),						\
	CPLD_REF(board_ver),						\
	CPLD_REF(led_test_amb),						\
	CPLD_REF(led_test_grn),						\
	CPLD_REF(led_test_blink),					\
	CPLD_REF(led_test_src_sel),					\
	CPLD_REF(rst_pld_soft),						\
	Q4_PORTS(Q4_REF_RST)						\
	Q4_PORTS(Q4_REF_LPMOD)						\
	Q4_PORTS(Q4_REF_MODSEL)						\
	Q4_PORTS(Q4_REF_PRS)						\
	CPLD_REF(modprs_reg1),						\
	CPLD_REF(modprs_reg2),						\
	CPLD_REF(modprs_reg3),						\
	CPLD_REF(modprs_reg4)

#define Q4_ATTRS_TAIL							\
	CPLD_REF(code_day),						\
	CPLD_REF(code_month),						\
	CPLD_REF(code_year),						\
	Q4_PORTS(Q4_REF_LED)						\
	Q4_PORTS(Q4_REF_BRKNUM)

static void q4_dump_reg(struct cpld_data *data)
{
	cpld_dump_group(data, Q4_TAG, "QSFP_RESET_REG", 0x30, 4);
	cpld_dump_group(data, Q4_TAG, "QSFP_LPMODE_REG", 0x34, 4);
	cpld_dump_group(data, Q4_TAG, "QSFP_MODSEL_REG", 0x38, 4);
	cpld_dump_group(data, Q4_TAG, "QSFP_MODPRES_REG", 0x3c, 4);
}

/*
 * Pulses every port's reset with select and low-power held set; select and
 * low-power stay set afterwards.  Failed writes are logged and skipped.
 */
static void q4_reset_ports(struct cpld_data *data)
{
	static const u8 held[] = { 0x38, 0x39, 0x3a, 0x3b, 0x34, 0x35, 0x36, 0x37,
				   0x30, 0x31, 0x32, 0x33 };
	unsigned int i;

	dev_info(&data->client->dev, Q4_TAG "Reseting PORTs ...\n");
	for (i = 0; i < ARRAY_SIZE(held); i++)
		cpld_i2c_write(data, held[i], 0xff);
	msleep(500);
	for (i = 0x30; i <= 0x33; i++)
		cpld_i2c_write(data, i, 0x00);
	dev_info(&data->client->dev, Q4_TAG "PORTs reset done.\n");
}

#endif /* Q4_64D_PORT_H */
