/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The Brek boards' CPLD-register muxes: a system-CPLD register chooses the
 * channel, and the child buses have fixed numbers.
 */
#ifndef BRK_MUX_H
#define BRK_MUX_H

#include <linux/i2c.h>
#include <linux/platform_device.h>

struct mux_platform_data {
	int parent;
	int base_nr;
	int reg_addr;
	struct i2c_client *cpld;
	int no_of_buses;
	int mux_offset;
};

int brk_mux_probe(struct platform_device *pdev);
int brk_mux_remove(struct platform_device *pdev);

#endif /* BRK_MUX_H */
