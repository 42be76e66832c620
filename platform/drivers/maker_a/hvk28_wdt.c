// SPDX-License-Identifier: GPL-2.0
/*
 * hvk28: the ACPI watchdog of maker A's chassis cards, served by the
 * kernel's watchdog core (each keep-alive evaluates the device's KICK
 * method), and a reboot and panic hook that quiets the switch hardware
 * through the IO-control FPGA: front-panel ports into reset, the fabric bus
 * stopped and the fabric FPGA's reset line driven.
 *
 * The panic chain runs atomically, so the FPGA's two register windows are
 * mapped once at load; the hook only reads and writes registers, through
 * the attribute frame's MMIO back-end (32-bit, big-endian).
 */
#include <linux/acpi.h>
#include <linux/device.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/kprobes.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/notifier.h>
#include <linux/panic_notifier.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/reboot.h>
#include <linux/watchdog.h>

#include "cpld_frame.h"

#define HVK28_NAME "hvk28"
#define IOCTL_VENDOR 0x1064
#define IOCTL_DEVICE 0x001A

/* front-panel port groups */
#define FP_BASE 0x807D40
#define FP_LEN 64
/* fabric bus control and the fabric FPGA's reset line */
#define FAB_BASE 0x2700000
#define FAB_LEN 128
#define FAB_CTRL 0x00
#define FAB_QDATA 0x50
#define FAB_QDIR 0x54
#define FAB_RESET_LINE BIT(29)

struct hvk28_priv {
	struct watchdog_device wdd;
};

struct hvk28_win {
	struct cpld_data regs;
	void __iomem *mmio;
	resource_size_t phys;
};

static unsigned long BAR;
static bool (*halvo_pci_aer_enabled)(void);
/*
 * Holder of the windows' resources, a bus device under the FPGA so that
 * whatever stands behind the windows can give it their register maps; its
 * name binds no driver.
 */
static struct platform_device *hvk28_hold;
static struct hvk28_win fp_win, fab_win;
static bool hvk28_mapped;

static const struct cpld_desc hvk28_desc = {
	.tag = HVK28_NAME ": ",
	.priv_size = sizeof(struct cpld_data),
};

static const struct {
	u32 off;
	u32 val;
} hvk28_fp_regs[] = {
	{ 0x00, 0 },		/* 0x807D40 port reset group */
	{ 0x04, 0 },		/* 0x807D44 port reset group */
	{ 0x20, 0xFFFFFFFF },	/* 0x807D60 port control group */
	{ 0x24, 0xFFFFFFFF },	/* 0x807D64 port control group */
};

static u32 win_rd(struct hvk28_win *w, u32 off)
{
	u32 v = 0;

	w->regs.bus.ops->read(&w->regs, off, 4, &v);
	return v;
}

static void win_wr(struct hvk28_win *w, u32 off, u32 v)
{
	w->regs.bus.ops->write(&w->regs, off, 4, v);
}

/* Addresses are logged as bus addresses: no kernel pointer reaches the log. */
static unsigned long win_addr(struct hvk28_win *w, u32 off)
{
	return (unsigned long)(w->phys + off);
}

static int hvk28_notify_sys(struct notifier_block *nb, unsigned long code,
			    void *unused)
{
	u32 before, after, qdir, qdata;
	unsigned int i;

	if (!BAR || !hvk28_mapped) {
		pr_info("Not Kelm!\n");
		return NOTIFY_DONE;
	}
	if (code) {
		for (i = 0; i < ARRAY_SIZE(hvk28_fp_regs); i++) {
			u32 off = hvk28_fp_regs[i].off;

			before = win_rd(&fp_win, off);
			win_wr(&fp_win, off, hvk28_fp_regs[i].val);
			after = win_rd(&fp_win, off);
			pr_warn("*** shutdown hook with code %lu operating on addr 0x%lx : read 0x%x 0x%x\n",
				code, win_addr(&fp_win, off), before, after);
		}
	} else {
		pr_warn("*** shutdown hook [skipping FP ports reset] : code is %lu\n",
			code);
	}

	before = win_rd(&fab_win, FAB_CTRL);
	win_wr(&fab_win, FAB_CTRL, before & ~BIT(0));
	after = win_rd(&fab_win, FAB_CTRL);
	pr_warn("*** shutdown hook operating on addr 0x%lx : read 0x%x 0x%x\n",
		win_addr(&fab_win, FAB_CTRL), before, after);

	qdir = win_rd(&fab_win, FAB_QDIR) | FAB_RESET_LINE;
	win_wr(&fab_win, FAB_QDIR, qdir);
	pr_warn("*** shutdown hook operating on addr 0x%lx : read 0x%x qdir 0x%x\n",
		win_addr(&fab_win, FAB_QDIR), qdir, win_rd(&fab_win, FAB_QDIR));

	before = win_rd(&fab_win, FAB_QDATA);
	if (!halvo_pci_aer_enabled || halvo_pci_aer_enabled()) {
		pr_warn("*** kernel PCIe AER is enabled - shutdown hook [skipping QFPGA reset] addr 0x%lx : orig_read 0x%x\n",
			win_addr(&fab_win, FAB_QDATA), before);
	} else {
		qdata = before & ~FAB_RESET_LINE;
		win_wr(&fab_win, FAB_QDATA, qdata);
		pr_warn("*** kernel PCIe AER is disabled - shutdown hook operating on addr 0x%lx : orig_read 0x%x qdata 0x%x read_again 0x%x\n",
			win_addr(&fab_win, FAB_QDATA), before, qdata,
			win_rd(&fab_win, FAB_QDATA));
	}
	return NOTIFY_DONE;
}

static struct notifier_block hvk28_reboot_nb = {
	.notifier_call = hvk28_notify_sys,
};

static struct notifier_block hvk28_panic_nb = {
	.notifier_call = hvk28_notify_sys,
};

static int hvk28_map_win(struct hvk28_win *w, resource_size_t phys, u32 len)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_mmio,
		.phys = phys,
		.big_endian = true,
		.size = len,
	};

	bus.mmio = ioremap(phys, len);
	if (!bus.mmio)
		return -ENOMEM;
	w->mmio = bus.mmio;
	w->phys = phys;
	return cpld_bus_init(&hvk28_hold->dev, &w->regs, &hvk28_desc, &bus);
}

static void hvk28_unmap(void)
{
	if (hvk28_hold)
		platform_device_unregister(hvk28_hold);	/* drops the frame's parts */
	hvk28_hold = NULL;
	if (fp_win.mmio)
		iounmap(fp_win.mmio);
	if (fab_win.mmio)
		iounmap(fab_win.mmio);
	fp_win.mmio = NULL;
	fab_win.mmio = NULL;
	hvk28_mapped = false;
}

/* Both windows of the hook, mapped while nothing runs atomically. */
static void hvk28_map(struct pci_dev *pdev)
{
	if (pci_resource_len(pdev, 0) < FAB_BASE + FAB_LEN)
		return;
	hvk28_hold = platform_device_register_data(&pdev->dev,
						   HVK28_NAME "-iofpga",
						   PLATFORM_DEVID_NONE, NULL, 0);
	if (IS_ERR(hvk28_hold)) {
		hvk28_hold = NULL;
		return;
	}
	if (hvk28_map_win(&fp_win, BAR + FP_BASE, FP_LEN) ||
	    hvk28_map_win(&fab_win, BAR + FAB_BASE, FAB_LEN)) {
		hvk28_unmap();
		return;
	}
	hvk28_mapped = true;
}

/*
 * kallsyms_lookup_name is not exported: a probe placed on it tells its
 * address, which then finds pci_aer_available.
 */
static void *hvk28_lookup(const char *name)
{
	struct kprobe kp = { .symbol_name = "kallsyms_lookup_name" };
	unsigned long (*lookup)(const char *name);

	if (register_kprobe(&kp) < 0)
		return NULL;
	lookup = (void *)kp.addr;
	unregister_kprobe(&kp);
	return lookup ? (void *)lookup(name) : NULL;
}

static const struct watchdog_info hvk28_info = {
	.options = 0,
	.firmware_version = 0,
	.identity = "Halvo GPIO Watchdog",
};

static int hvk28_ping(struct watchdog_device *wdd)
{
	struct device *dev = wdd->parent;

	/* the result is of no use: the board offers nothing else to try */
	acpi_evaluate_object(ACPI_HANDLE(dev), "KICK", NULL, NULL);
	dev_dbg(dev, "Watchdog kick\n");
	return 0;
}

static int hvk28_start(struct watchdog_device *wdd)
{
	set_bit(WDOG_HW_RUNNING, &wdd->status);
	return hvk28_ping(wdd);
}

/* The watchdog cannot be stopped: the core is told it keeps running. */
static int hvk28_stop(struct watchdog_device *wdd)
{
	set_bit(WDOG_HW_RUNNING, &wdd->status);
	return 0;
}

static const struct watchdog_ops hvk28_ops = {
	.owner = THIS_MODULE,
	.start = hvk28_start,
	.stop = hvk28_stop,
	.ping = hvk28_ping,
};

static int hvk28_probe(struct platform_device *pdev)
{
	struct hvk28_priv *priv;
	int ret;

	priv = devm_kzalloc(&pdev->dev, sizeof(*priv), GFP_KERNEL);
	if (!priv)
		return -ENOMEM;
	priv->wdd.info = &hvk28_info;
	priv->wdd.ops = &hvk28_ops;
	priv->wdd.parent = &pdev->dev;
	watchdog_set_drvdata(&priv->wdd, priv);
	platform_set_drvdata(pdev, priv);
	ret = watchdog_register_device(&priv->wdd);
	if (ret)
		return ret;
	dev_info(&pdev->dev, "Watchdog enabled\n");
	return 0;
}

static int hvk28_remove(struct platform_device *pdev)
{
	struct hvk28_priv *priv = platform_get_drvdata(pdev);

	watchdog_unregister_device(&priv->wdd);
	return 0;
}

static const struct acpi_device_id hvk28_acpi_ids[] = {
	{ "WDOG0001", 0 },
	{ }
};
MODULE_DEVICE_TABLE(acpi, hvk28_acpi_ids);

static struct platform_driver hvk28_driver = {
	.driver = {
		.name = HVK28_NAME,
		.acpi_match_table = hvk28_acpi_ids,
	},
	.probe = hvk28_probe,
	.remove = hvk28_remove,
};

static int __init hvk28_init_driver(void)
{
	struct pci_dev *pdev;
	int ret;

	ret = register_reboot_notifier(&hvk28_reboot_nb);
	if (ret)
		pr_err("cannot register reboot notifier (err=%d)\n", ret);
	atomic_notifier_chain_register(&panic_notifier_list, &hvk28_panic_nb);

	pdev = pci_get_device(IOCTL_VENDOR, IOCTL_DEVICE, NULL);
	if (pdev) {
		BAR = pci_resource_start(pdev, 0) & ~0xFUL;
		pr_warn("IOCTL BAR is 0x%lx\n", BAR);
		if (BAR)
			hvk28_map(pdev);
		pci_dev_put(pdev);
	} else {
		pr_warn("cannot locate IOCTL device!\n");
	}

	halvo_pci_aer_enabled = hvk28_lookup("pci_aer_available");
	if (halvo_pci_aer_enabled)
		pr_info(HVK28_NAME ":  pci_aer_available() found at %p\n",
			halvo_pci_aer_enabled);
	else
		pr_warn(HVK28_NAME ":  could not locate pci_aer_available()\n");

	ret = platform_driver_register(&hvk28_driver);
	if (ret) {
		unregister_reboot_notifier(&hvk28_reboot_nb);
		atomic_notifier_chain_unregister(&panic_notifier_list,
						 &hvk28_panic_nb);
		hvk28_unmap();
	}
	return ret;
}

static void __exit hvk28_exit_driver(void)
{
	unregister_reboot_notifier(&hvk28_reboot_nb);
	atomic_notifier_chain_unregister(&panic_notifier_list,
					 &hvk28_panic_nb);
	platform_driver_unregister(&hvk28_driver);
	hvk28_unmap();
}

module_init(hvk28_init_driver);
module_exit(hvk28_exit_driver);
MODULE_DESCRIPTION("Halvo GPIO Watchdog");
MODULE_LICENSE("GPL");
