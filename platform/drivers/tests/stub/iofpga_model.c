// SPDX-License-Identifier: GPL-2.0
/*
 * iofpga_model: test-only registers of an IO-control FPGA (PCI 1064:001A,
 * on the fake PCI bus with a large BAR 0): the front-panel port groups at
 * BAR + 0x807D40 (64 bytes) and the fabric-bus block at BAR + 0x2700000
 * (128 bytes), attached to the register-model registry.  Every access is
 * printed at warning level as "iofpga: R|W +<offset> <value>" (offset from
 * BAR 0, value as the driver sees the 32-bit big-endian register), so the
 * console shows what a reboot or panic did after user space is gone.
 *
 * Module parameters set the registers' values at load.
 */
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/spinlock.h>
#include <linux/swab.h>

#include "cpld_frame.h"
#include "regmodel.h"

#define IOFPGA_FP 0x807D40
#define IOFPGA_FAB 0x2700000

static uint fp_init = 0x5a5a5a5a;
module_param(fp_init, uint, 0444);
MODULE_PARM_DESC(fp_init, "Value of every front-panel register at load");
static uint ctrl_init = 0x80000003;
module_param(ctrl_init, uint, 0444);
MODULE_PARM_DESC(ctrl_init, "Fabric-bus control register at load");
static uint qdata_init = 0x20000001;
module_param(qdata_init, uint, 0444);
MODULE_PARM_DESC(qdata_init, "Fabric FPGA reset-line level register at load");

/* the watchdog module's device that holds both windows */
#define IOFPGA_HOLDER "hvk28-iofpga"

struct iofpga_block {
	struct cpld_model model;
	u32 base;		/* offset from BAR 0 */
	u32 regs[32];		/* driver-view values */
	u32 len;
};

static DEFINE_SPINLOCK(iofpga_lock);
static struct iofpga_block iofpga_fp = { .base = IOFPGA_FP, .len = 64 };
static struct iofpga_block iofpga_fab = { .base = IOFPGA_FAB, .len = 128 };

static int iofpga_read(struct cpld_model *m, u32 off, unsigned int width,
		       u32 *val)
{
	struct iofpga_block *b = container_of(m, struct iofpga_block, model);
	unsigned long flags;
	u32 v;

	if (width != 4 || off % 4 || off >= b->len)
		return -EINVAL;
	spin_lock_irqsave(&iofpga_lock, flags);
	v = b->regs[off / 4];
	spin_unlock_irqrestore(&iofpga_lock, flags);
	pr_warn("iofpga: R +%x %08x\n", b->base + off, v);
	*val = swab32(v);
	return 0;
}

static int iofpga_write(struct cpld_model *m, u32 off, unsigned int width,
			u32 val)
{
	struct iofpga_block *b = container_of(m, struct iofpga_block, model);
	unsigned long flags;

	if (width != 4 || off % 4 || off >= b->len)
		return -EINVAL;
	spin_lock_irqsave(&iofpga_lock, flags);
	b->regs[off / 4] = swab32(val);
	spin_unlock_irqrestore(&iofpga_lock, flags);
	pr_warn("iofpga: W +%x %08x\n", b->base + off, swab32(val));
	return 0;
}

static const struct cpld_model_ops iofpga_ops = {
	.read = iofpga_read,
	.write = iofpga_write,
};

static int __init iofpga_init(void)
{
	struct pci_dev *pdev = pci_get_device(0x1064, 0x001A, NULL);
	resource_size_t bar;
	unsigned int i;
	int ret;

	if (!pdev)
		return -ENODEV;
	bar = pci_resource_start(pdev, 0);
	pci_dev_put(pdev);
	for (i = 0; i < 16; i++)
		iofpga_fp.regs[i] = fp_init;
	iofpga_fab.regs[0] = ctrl_init;
	iofpga_fab.regs[0x50 / 4] = qdata_init;
	iofpga_fp.model.ops = &iofpga_ops;
	iofpga_fab.model.ops = &iofpga_ops;
	ret = regmodel_attach(&iofpga_fp.model, CPLD_SPACE_MMIO,
			      bar + IOFPGA_FP, iofpga_fp.len);
	if (ret)
		return ret;
	ret = regmodel_attach(&iofpga_fab.model, CPLD_SPACE_MMIO,
			      bar + IOFPGA_FAB, iofpga_fab.len);
	if (!ret)
		ret = regmodel_add_holder(IOFPGA_HOLDER);
	if (ret) {
		regmodel_detach(&iofpga_fab.model);
		regmodel_detach(&iofpga_fp.model);
	}
	return ret;
}

static void __exit iofpga_exit(void)
{
	regmodel_remove_holder(IOFPGA_HOLDER);
	regmodel_detach(&iofpga_fab.model);
	regmodel_detach(&iofpga_fp.model);
}

module_init(iofpga_init);
module_exit(iofpga_exit);
MODULE_DESCRIPTION("Test-only registers of an IO-control FPGA");
MODULE_LICENSE("GPL");
