/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The FPGA register window the PZMF FPGA PCI core mapped (fpga_ctl_addr),
 * reached through the attribute frame's MMIO back-end.
 */
#ifndef PZMF_FPGA_REGS_H
#define PZMF_FPGA_REGS_H

#include <linux/io.h>

#include "cpld_frame.h"

/*
 * Sets @regs up on the @size bytes mapped at @base for @dev.  The mapping
 * is the core's, so its bus address is not known here.
 */
static inline int pzmf_fpga_regs_init(struct device *dev, struct cpld_data *regs,
				      const struct cpld_desc *desc,
				      void __iomem *base, u32 size)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_mmio,
		.mmio = base,
		.size = size,
	};

	return cpld_bus_init(dev, regs, desc, &bus);
}

#endif /* PZMF_FPGA_REGS_H */
