// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k12: opens a generic I/O decode range of the chipset's LPC bridge
 * and reserves its ports, so that CPLDs behind LPC become reachable.
 */
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/pci.h>
#include <linux/platform_device.h>

#include "zt_log.h"
#include "zt_lpc.h"

// Takes its settings from the device tree or from platform data, programs one decode register in
// the bridge's PCI configuration space, then reserves the matching I/O ports. Probe runs these
// steps in that order and stops at the first one that reports an error. The reservation lasts
// until remove, while the PCI device is held only for the register write.
ZT_LOG_SWITCHES(g_lpc_dev_debug, g_lpc_dev_error);

#define LPC_VER(fmt, ...) ZT_LOG(g_lpc_dev_debug, KERN_INFO, "LPC_DEV", "VER", \
				 "\r\n", fmt, ##__VA_ARGS__)

/* decode enabled, address mask 0xFC: a 256-byte range */
#define LPC_DEC_ENABLE 0xFC0001

struct zt_lpc_dev_s {
	// The reserved region keeps a pointer to this name rather than a copy, so the buffer has to
	// live as long as the reservation.
	char lpc_io_name[64];
	int domain;
	int bus;
	int slot;
	int fn;
	int lpc_io_base;
	int lpc_io_size;
	// Offset of the decode register in the bridge's configuration space, not the value written to
	// it.
	int lpc_gen_dec;
};

static int zt_lpc_config(struct device *dev, struct zt_lpc_dev_s *lpc)
{
	const struct lpc_drv_device_s *p = dev_get_platdata(dev);
	struct device_node *np = dev->of_node;
	const char *name;
	int ret;

	// A device tree node takes precedence; platform data is used only without one. The two sources
	// are never mixed, so a node that lacks a property fails even if platform data is present.
	if (np) {
		ret = of_property_read_string(np, "lpc_io_name", &name);
		// Each "ret ?:" skips its read once an earlier one has failed, so ret keeps the first
		// error and all eight properties are mandatory. The message shows that error, while the
		// caller gets -ENXIO.
		ret = ret ?: of_property_read_u32(np, "pci_domain", (u32 *)&lpc->domain);
		ret = ret ?: of_property_read_u32(np, "pci_bus", (u32 *)&lpc->bus);
		ret = ret ?: of_property_read_u32(np, "pci_slot", (u32 *)&lpc->slot);
		ret = ret ?: of_property_read_u32(np, "pci_fn", (u32 *)&lpc->fn);
		ret = ret ?: of_property_read_u32(np, "lpc_io_base",
						  (u32 *)&lpc->lpc_io_base);
		ret = ret ?: of_property_read_u32(np, "lpc_io_size",
						  (u32 *)&lpc->lpc_io_size);
		ret = ret ?: of_property_read_u32(np, "lpc_gen_dec",
						  (u32 *)&lpc->lpc_gen_dec);
		if (ret) {
			dev_err(dev, "Failed to get dts config, ret:%d.\n", ret);
			return -ENXIO;
		}
		// name points into the device tree property and is set only when the read succeeded, hence
		// the copy after the check. Longer names are cut to 63 characters.
		strscpy(lpc->lpc_io_name, name, sizeof(lpc->lpc_io_name));
		return 0;
	}
	if (!p) {
		dev_err(dev, "Failed to get platform data config.\n");
		return -ENXIO;
	}
	strscpy(lpc->lpc_io_name, p->lpc_io_name, sizeof(lpc->lpc_io_name));
	lpc->domain = p->pci_domain;
	lpc->bus = p->pci_bus;
	lpc->slot = p->pci_slot;
	lpc->fn = p->pci_fn;
	lpc->lpc_io_base = p->lpc_io_base;
	lpc->lpc_io_size = p->lpc_io_size;
	lpc->lpc_gen_dec = p->lpc_gen_dec;
	return 0;
}

static int zt_lpc_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct zt_lpc_dev_s *lpc;
	struct pci_dev *bridge;
	unsigned int devfn;
	int ret;

	lpc = devm_kzalloc(dev, sizeof(*lpc), GFP_KERNEL);
	if (!lpc) {
		dev_err(dev, "devm_kzalloc failed.\n");
		return -ENOMEM;
	}
	ret = zt_lpc_config(dev, lpc);
	if (ret)
		return ret;
	devfn = PCI_DEVFN(lpc->slot, lpc->fn);
	bridge = pci_get_domain_bus_and_slot(lpc->domain, lpc->bus, devfn);
	if (!bridge) {
		dev_err(dev, "Failed to find pci_dev, domain:0x%04x, bus:0x%02x, devfn:0x%x\n",
			lpc->domain, lpc->bus, devfn);
		return -ENXIO;
	}
	// The base is reduced to address bits 15 to 2 before the enable and mask bits are added. A
	// base of 0x900 gives 0xFC0901. The decoded size is fixed by the constant; lpc_io_size affects
	// just the reservation below.
	pci_write_config_dword(bridge, lpc->lpc_gen_dec,
			       (lpc->lpc_io_base & 0xFFFC) | LPC_DEC_ENABLE);
	// Drops the reference taken by the lookup; bridge must not be used after this.
	pci_dev_put(bridge);
	LPC_VER("decode 0x%x at 0x%x\n", lpc->lpc_io_base, lpc->lpc_gen_dec);
	if (!request_region(lpc->lpc_io_base, lpc->lpc_io_size,
			    lpc->lpc_io_name)) {
		dev_err(dev, "Failed to request_region [0x%x][0x%x].\n",
			lpc->lpc_io_base, lpc->lpc_io_size);
		return -EBUSY;
	}
	platform_set_drvdata(pdev, lpc);
	dev_info(dev, "lpc request_region [0x%x][0x%x] success.\n",
		 lpc->lpc_io_base, lpc->lpc_io_size);
	return 0;
}

static int zt_lpc_remove(struct platform_device *pdev)
{
	struct zt_lpc_dev_s *lpc = platform_get_drvdata(pdev);

	// Base and size must be the values reserved in probe, which is why they are kept in the driver
	// data.
	release_region(lpc->lpc_io_base, lpc->lpc_io_size);
	return 0;
}

static const struct of_device_id zt_lpc_match[] = {
	{ .compatible = "zt-lpc" },
	{}
};
MODULE_DEVICE_TABLE(of, zt_lpc_match);

static struct platform_driver zt_lpc_driver = {
	.probe = zt_lpc_probe,
	.remove = zt_lpc_remove,
	.driver = {
		.name = "zt-lpc",
		.of_match_table = zt_lpc_match,
	},
};
module_platform_driver(zt_lpc_driver);

MODULE_DESCRIPTION("lpc driver");
MODULE_LICENSE("GPL");
