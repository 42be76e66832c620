// SPDX-License-Identifier: GPL-2.0
/*
 * Morvant chipset GPIO, ACPI event and SCI driver (mrqk02).
 *
 * Raw access to the Atom C2000 chipset's legacy GPIO registers, two ACPI
 * general-purpose-event registers and the PMC's GPIO routing register, and
 * an SCI count of suspend-well GPIO 6 that user space can poll.  The LPC
 * function is bound by the kernel's LPC driver; its private record tells
 * which configuration dwords hold the three bases.
 */
#include <linux/acpi.h>
#include <linux/device.h>
#include <linux/io.h>
#include <linux/ioport.h>
#include <linux/kernel.h>
#include <linux/kernfs.h>
#include <linux/kstrtox.h>
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/sysfs.h>

#include "cpld_frame.h"

#define DRV_NAME "jqv-ich"
#define PFX "mrqk02: jqv_ich"

#define LPC_VENDOR PCI_VENDOR_ID_INTEL
#define LPC_DEVICE 0x1f38
#define LPC_DRIVER "lpc_ich"

#define GPIO_WINDOW 156		/* base .. base + 155 */
#define GPIO_REG_SIZE 4
#define ACPI_WINDOW 0x41	/* base .. base | 0x40 */
#define GPE0A_STS 0x20
#define GPE0A_EN 0x28
#define PMC_MIN 512
#define PMC_ROUT 0x58
#define PMC_WINDOW 4

#define SUS_USE_SEL 0x80
#define SUS_IO_SEL 0x84
#define SUS_GP_TPE 0x8c
#define SUS_GP_TNE 0x90
#define SUS_GPIO6 BIT(6)
#define GPE_GPIO_SUS6 BIT(22)
#define ROUT_SHIFT_SUS6 12

enum GPIO_ROUT {
	GPIO_NO_EFFECT = 0,
	GPIO_SMI = 1,
	GPIO_SCI = 2,
	GPIO_RESERVED = 3,
};

static ushort force_id;
module_param(force_id, ushort, 0);
MODULE_PARM_DESC(force_id, "Override the detected device ID");

/* The LPC driver's record; only the configuration offsets are read. */
struct lpc_ich_priv {
	int chipset;
	int abase;
	int actrl_pbase;
	int gbase;
	int gctrl;
	int abase_save;
	int actrl_pbase_save;
	int gctrl_save;
};

/* Platform data of the device, zeroed at creation. */
struct jqv_ich_data {
	struct resource *gpio_base;
	struct resource *acpi_base;
	void __iomem *pmc_base;
	int gpio_alloc;
	int pmc_alloc;
	u32 int_gpio_sus6_count;
};

enum jqv_win { WIN_GPIO, WIN_ACPI, WIN_PMC };

/* Driver record of a bound device: the windows on the frame's back-ends. */
struct jqv_ich {
	struct jqv_ich_data *pdata;
	struct resource gpio_res;
	struct resource acpi_res;
	struct resource pmc_res;
	struct cpld_data win[3];
	struct kernfs_node *sci_kn;	/* notified from interrupt context */
	unsigned int groups;		/* groups created, in order */
	bool sci_installed;
};

static const u8 c2000_gpio_regs[] = {
	0x00, 0x04, 0x08, 0x0c, 0x10, 0x14,
	0x80, 0x84, 0x88, 0x8c, 0x90, 0x94, 0x98,
};

static const struct cpld_attr *const jqv_no_tables[] = { NULL };

static const struct cpld_desc jqv_desc = {
	.tables = jqv_no_tables,
	.priv_size = sizeof(struct cpld_data),
	.read_msg = PFX " register 0x%x read failed (%d)\n",
	.write_msg = PFX " register 0x%x write failed (%d)\n",
};

struct jqv_attr {
	struct device_attribute da;
	u8 win;
	u8 off;
};

#define to_jqv_attr(_da) container_of(_da, struct jqv_attr, da)

static ssize_t jqv_reg_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	struct jqv_ich *ich = dev_get_drvdata(dev);
	struct jqv_attr *a = to_jqv_attr(da);
	u32 v;
	int ret;

	if (!dev_get_platdata(dev) || !ich)
		return sysfs_emit(buf, "read error");
	ret = cpld_window_read(&ich->win[a->win], a->off, 4, &v);
	return ret ? ret : sysfs_emit(buf, "0x%08x\n", v);
}

/* Stores: 64-bit hexadecimal, of which the low 32 bits are written. */
static int jqv_parse(const char *buf, u32 *val)
{
	u64 v;
	int ret = kstrtou64(buf, 16, &v);

	if (!ret)
		*val = lower_32_bits(v);
	return ret;
}

static ssize_t jqv_reg_store(struct device *dev, struct device_attribute *da,
			     const char *buf, size_t count)
{
	struct jqv_ich *ich = dev_get_drvdata(dev);
	struct jqv_attr *a = to_jqv_attr(da);
	u32 v;
	int ret;

	ret = jqv_parse(buf, &v);
	if (ret)
		return ret;
	if (!dev_get_platdata(dev) || !ich)
		return -ENODEV;
	ret = cpld_window_write(&ich->win[a->win], a->off, 4, v);
	return ret ? ret : count;
}

#define JQV_REG(_name, _win, _off)					\
	static struct jqv_attr jqv_attr_##_name = {			\
		.da = __ATTR(_name, 0644, jqv_reg_show, jqv_reg_store),	\
		.win = (_win), .off = (_off) }

JQV_REG(sc_use_sel, WIN_GPIO, 0x00);
JQV_REG(sc_io_sel, WIN_GPIO, 0x04);
JQV_REG(sc_gp_lvl, WIN_GPIO, 0x08);
JQV_REG(sc_gp_tpe, WIN_GPIO, 0x0c);
JQV_REG(sc_gp_tne, WIN_GPIO, 0x10);
JQV_REG(sc_gp_ts, WIN_GPIO, 0x14);
JQV_REG(sus_use_sel, WIN_GPIO, SUS_USE_SEL);
JQV_REG(sus_io_sel, WIN_GPIO, SUS_IO_SEL);
JQV_REG(sus_gp_lvl, WIN_GPIO, 0x88);
JQV_REG(sus_gp_tpe, WIN_GPIO, SUS_GP_TPE);
JQV_REG(sus_gp_tne, WIN_GPIO, SUS_GP_TNE);
JQV_REG(sus_gp_ts, WIN_GPIO, 0x94);
JQV_REG(gpe0a_sts, WIN_ACPI, GPE0A_STS);
JQV_REG(gpe0a_en, WIN_ACPI, GPE0A_EN);
JQV_REG(gpio_rout, WIN_PMC, 0);	/* its window starts at the register */

static ssize_t sci_int_gpio_sus6_show(struct device *dev,
				      struct device_attribute *da, char *buf)
{
	struct jqv_ich_data *pdata = dev_get_platdata(dev);

	if (!pdata)
		return sysfs_emit(buf, "read error");
	return sysfs_emit(buf, "0x%08x\n",
			  READ_ONCE(pdata->int_gpio_sus6_count));
}

static ssize_t sci_int_gpio_sus6_store(struct device *dev,
				       struct device_attribute *da,
				       const char *buf, size_t count)
{
	struct jqv_ich_data *pdata = dev_get_platdata(dev);
	u32 v;
	int ret;

	ret = jqv_parse(buf, &v);
	if (ret)
		return ret;
	if (!pdata)
		return -ENODEV;
	WRITE_ONCE(pdata->int_gpio_sus6_count, v);
	return count;
}

static DEVICE_ATTR_RW(sci_int_gpio_sus6);

static struct attribute *jqv_gpio_attrs[] = {
	&jqv_attr_sc_use_sel.da.attr, &jqv_attr_sc_io_sel.da.attr,
	&jqv_attr_sc_gp_lvl.da.attr, &jqv_attr_sc_gp_tpe.da.attr,
	&jqv_attr_sc_gp_tne.da.attr, &jqv_attr_sc_gp_ts.da.attr,
	&jqv_attr_sus_use_sel.da.attr, &jqv_attr_sus_io_sel.da.attr,
	&jqv_attr_sus_gp_lvl.da.attr, &jqv_attr_sus_gp_tpe.da.attr,
	&jqv_attr_sus_gp_tne.da.attr, &jqv_attr_sus_gp_ts.da.attr,
	NULL,
};

static struct attribute *jqv_acpi_attrs[] = {
	&jqv_attr_gpe0a_sts.da.attr, &jqv_attr_gpe0a_en.da.attr, NULL,
};

static struct attribute *jqv_pmc_attrs[] = {
	&jqv_attr_gpio_rout.da.attr, NULL,
};

static struct attribute *jqv_sci_attrs[] = {
	&dev_attr_sci_int_gpio_sus6.attr, NULL,
};

static const struct attribute_group jqv_groups[] = {
	{ .attrs = jqv_gpio_attrs },
	{ .attrs = jqv_acpi_attrs },
	{ .attrs = jqv_pmc_attrs },
	{ .attrs = jqv_sci_attrs },
};

static const char *const jqv_group_names[] = { "GPIO", "ACPI", "PMC", "SCI" };

/* Creates the next group in order; -ENOMEM on failure, as logged. */
static int jqv_add_group(struct device *dev, struct jqv_ich *ich)
{
	unsigned int g = ich->groups;
	int ret;

	ret = sysfs_create_group(&dev->kobj, &jqv_groups[g]);
	if (ret) {
		pr_err(PFX " cannot create sysfs for %s %d\n",
		       jqv_group_names[g], ret);
		return -ENOMEM;
	}
	ich->groups++;
	return 0;
}

/* Read-modify-write of a 32-bit register: clear, then set. */
static int jqv_update(struct jqv_ich *ich, enum jqv_win win, u32 off,
		      u32 clear, u32 set)
{
	u32 v;
	int ret;

	ret = cpld_window_read(&ich->win[win], off, 4, &v);
	if (ret)
		return ret;
	return cpld_window_write(&ich->win[win], off, 4, (v & ~clear) | set);
}

/* ACPI interrupt context: the window accesses do not sleep. */
static u32 jqv_ich_sci_handler(void *context)
{
	struct jqv_ich *ich = context;
	u32 sts;

	if (cpld_window_read(&ich->win[WIN_ACPI], GPE0A_STS, 4, &sts) ||
	    !(sts & GPE_GPIO_SUS6))
		return ACPI_INTERRUPT_NOT_HANDLED;
	/* write-one-to-clear: the bits that were set */
	cpld_window_write(&ich->win[WIN_ACPI], GPE0A_STS, 4, sts);
	WRITE_ONCE(ich->pdata->int_gpio_sus6_count,
		   READ_ONCE(ich->pdata->int_gpio_sus6_count) + 1);
	sysfs_notify_dirent(ich->sci_kn);
	return ACPI_INTERRUPT_HANDLED;
}

static int setup_gpio_sus6_sci_interrupt(struct jqv_ich *ich)
{
	acpi_status status;
	int ret;

	/* suspend GPIO 6: GPIO function, input, falling edge only */
	ret = jqv_update(ich, WIN_GPIO, SUS_USE_SEL, 0, SUS_GPIO6);
	if (!ret)
		ret = jqv_update(ich, WIN_GPIO, SUS_IO_SEL, 0, SUS_GPIO6);
	if (!ret)
		ret = jqv_update(ich, WIN_GPIO, SUS_GP_TPE, SUS_GPIO6, 0);
	if (!ret)
		ret = jqv_update(ich, WIN_GPIO, SUS_GP_TNE, 0, SUS_GPIO6);
	if (!ret)
		ret = jqv_update(ich, WIN_ACPI, GPE0A_EN, 0, GPE_GPIO_SUS6);
	if (!ret)
		ret = jqv_update(ich, WIN_PMC, 0,
				 GPIO_RESERVED << ROUT_SHIFT_SUS6,
				 GPIO_SCI << ROUT_SHIFT_SUS6);
	if (ret)
		return ret;

	status = acpi_install_sci_handler(jqv_ich_sci_handler, ich);
	if (ACPI_FAILURE(status)) {
		pr_err(PFX " acpi_install_sci_handler failed %d\n", status);
		return -EIO;
	}
	ich->sci_installed = true;
	return 0;
}

/*
 * Undoes whatever the probe got to, in reverse order; false when the SCI
 * handler could not be removed (logged).
 */
static bool jqv_release(struct device *dev, struct jqv_ich *ich)
{
	struct jqv_ich_data *pdata = ich->pdata;
	acpi_status status = AE_OK;
	unsigned int i;

	if (ich->sci_installed) {
		status = acpi_remove_sci_handler(jqv_ich_sci_handler);
		if (ACPI_FAILURE(status))
			pr_info(PFX " acpi_remove_sci_handler failed %d\n",
				status);
		ich->sci_installed = false;
	}
	if (ich->sci_kn) {
		sysfs_put(ich->sci_kn);
		ich->sci_kn = NULL;
	}
	/* no show or store runs once its group is gone */
	while (ich->groups)
		sysfs_remove_group(&dev->kobj, &jqv_groups[--ich->groups]);
	if (pdata->pmc_base) {
		iounmap(pdata->pmc_base);
		pdata->pmc_base = NULL;
	}
	if (pdata->pmc_alloc) {
		release_mem_region(ich->pmc_res.start, PMC_WINDOW);
		pdata->pmc_alloc = 0;
	}
	for (i = 0; i < ARRAY_SIZE(c2000_gpio_regs); i++) {
		if (pdata->gpio_alloc & BIT(i))
			release_region(ich->gpio_res.start + c2000_gpio_regs[i],
				       GPIO_REG_SIZE);
	}
	pdata->gpio_alloc = 0;
	pdata->gpio_base = NULL;
	pdata->acpi_base = NULL;
	return ACPI_SUCCESS(status);
}

/*
 * The three configuration offsets of the LPC driver's record, read with
 * the function's device lock held so the record cannot go away meanwhile.
 */
static struct pci_dev *jqv_find_lpc(struct lpc_ich_priv *offs)
{
	struct pci_dev *pdev = pci_get_device(LPC_VENDOR, LPC_DEVICE, NULL);
	struct lpc_ich_priv *priv = NULL;

	if (!pdev)
		return NULL;
	device_lock(&pdev->dev);
	if (pdev->dev.driver && !strcmp(pdev->dev.driver->name, LPC_DRIVER))
		priv = pci_get_drvdata(pdev);
	if (priv) {
		offs->abase = priv->abase;
		offs->actrl_pbase = priv->actrl_pbase;
		offs->gbase = priv->gbase;
	}
	device_unlock(&pdev->dev);
	if (!priv) {
		pci_dev_put(pdev);
		return NULL;
	}
	return pdev;
}

/* Puts window @win on @bus and creates its group, the next in order. */
static int jqv_window_files(struct device *dev, struct jqv_ich *ich,
			    enum jqv_win win, const struct cpld_bus *bus)
{
	int ret = cpld_bus_init(dev, &ich->win[win], &jqv_desc, bus);

	return ret ? ret : jqv_add_group(dev, ich);
}

/*
 * An I/O window whose base is the configuration dword at @cfg, masked to
 * 128-byte alignment; a conflict with ACPI is only logged.
 */
static int jqv_io_window(struct pci_dev *pdev, int cfg, u32 size,
			 const char *what, const char *tag,
			 struct resource *res)
{
	u32 base_addr_cfg, base_addr;
	int ret;

	pci_read_config_dword(pdev, cfg, &base_addr_cfg);
	base_addr = base_addr_cfg & 0xff80;
	if (!base_addr) {
		pr_err(PFX " I/O space for %s uninitialized\n", what);
		return -ENODEV;
	}
	*res = (struct resource)DEFINE_RES_IO_NAMED(base_addr, size,
						     "jqv_ich");
	ret = acpi_check_resource_conflict(res);
	if (ret)
		pr_info(PFX " %s resource conflict ret %d\n", tag, ret);
	return 0;
}

static int jqv_probe_windows(struct device *dev, struct jqv_ich *ich,
			     struct pci_dev *pdev,
			     const struct lpc_ich_priv *offs)
{
	struct jqv_ich_data *pdata = ich->pdata;
	struct cpld_bus bus = { .ops = &cpld_access_ioport };
	u32 base_addr_cfg, base_addr;
	unsigned int i;
	int ret;

	ret = jqv_io_window(pdev, offs->gbase, GPIO_WINDOW, "GPIO", "gpio",
			    &ich->gpio_res);
	if (ret)
		return ret;
	base_addr = ich->gpio_res.start;
	for (i = 0; i < ARRAY_SIZE(c2000_gpio_regs); i++) {
		u32 port = base_addr + c2000_gpio_regs[i];

		if (!request_region(port, GPIO_REG_SIZE, "jqv_ich_gpio")) {
			pr_err(PFX ": request_region failed for GPIO : %x\n",
			       port);
			return -EBUSY;
		}
		pdata->gpio_alloc |= BIT(i);
	}
	pdata->gpio_base = &ich->gpio_res;
	bus.port = base_addr;
	bus.size = GPIO_WINDOW;
	ret = jqv_window_files(dev, ich, WIN_GPIO, &bus);
	if (ret)
		return ret;

	ret = jqv_io_window(pdev, offs->abase, ACPI_WINDOW, "ACPI", "acpi",
			    &ich->acpi_res);
	if (ret)
		return ret;
	pdata->acpi_base = &ich->acpi_res;
	bus.port = ich->acpi_res.start;
	bus.size = ACPI_WINDOW;
	ret = jqv_window_files(dev, ich, WIN_ACPI, &bus);
	if (ret)
		return ret;

	/* PMC routing register */
	pci_read_config_dword(pdev, offs->actrl_pbase, &base_addr_cfg);
	base_addr = base_addr_cfg & ~0x1ff;
	pr_info(PFX " base_addr_cfg %x base_addr %x\n", base_addr_cfg,
		base_addr);
	if (base_addr_cfg < PMC_MIN) {
		pr_err(PFX " PMC space for GPIO uninitialized\n");
		return -ENODEV;
	}
	ich->pmc_res = (struct resource)DEFINE_RES_MEM_NAMED(
			base_addr | PMC_ROUT, PMC_WINDOW, "jqv_ich_pmc");
	pr_info(PFX " pmc res_start:end %x:%x\n",
		(u32)ich->pmc_res.start, (u32)ich->pmc_res.end);
	ret = acpi_check_resource_conflict(&ich->pmc_res);
	if (ret)
		pr_info(PFX " acpi resource conflict ret %d\n", ret);
	if (!request_mem_region(ich->pmc_res.start, PMC_WINDOW,
				"jqv_ich_pmc")) {
		pr_err(PFX " pmc request_region failed\n");
		return -EBUSY;
	}
	pdata->pmc_alloc = 1;
	pdata->pmc_base = ioremap(ich->pmc_res.start, PMC_WINDOW);
	if (!pdata->pmc_base) {
		pr_err(PFX " pmc ioremap failed\n");
		return -ENOMEM;
	}
	bus = (struct cpld_bus){
		.ops = &cpld_access_mmio,
		.mmio = pdata->pmc_base,
		.phys = ich->pmc_res.start,
		.size = PMC_WINDOW,
	};
	return jqv_window_files(dev, ich, WIN_PMC, &bus);
}

static int jqv_ich_probe(struct platform_device *pd)
{
	struct device *dev = &pd->dev;
	struct jqv_ich_data *pdata = dev_get_platdata(dev);
	struct lpc_ich_priv offs;
	struct pci_dev *pdev;
	struct jqv_ich *ich;
	int ret;

	if (!pdata)
		return -ENODEV;
	pdev = jqv_find_lpc(&offs);
	if (!pdev) {
		pr_err(PFX ": Unable to retrieve private data\n");
		pr_err(PFX " %s failed with : %d\n", __func__, -ENODEV);
		return -ENODEV;
	}
	ich = devm_kzalloc(dev, sizeof(*ich), GFP_KERNEL);
	if (!ich) {
		pci_dev_put(pdev);
		return -ENOMEM;
	}
	ich->pdata = pdata;
	platform_set_drvdata(pd, ich);

	ret = jqv_probe_windows(dev, ich, pdev, &offs);
	pci_dev_put(pdev);
	if (!ret)
		ret = jqv_add_group(dev, ich);
	if (!ret) {
		ich->sci_kn = sysfs_get_dirent(dev->kobj.sd,
					       "sci_int_gpio_sus6");
		if (!ich->sci_kn)
			ret = -ENOMEM;
	}
	if (!ret) {
		ret = setup_gpio_sus6_sci_interrupt(ich);
		if (ret)
			pr_err(PFX " unable to setup SCI interrupt %d\n", ret);
	}
	if (ret) {
		pr_err(PFX " %s failed with : %d\n", __func__, ret);
		jqv_release(dev, ich);
		platform_set_drvdata(pd, NULL);
	}
	return ret;
}

static int jqv_ich_remove(struct platform_device *pd)
{
	struct jqv_ich *ich = platform_get_drvdata(pd);

	if (jqv_release(&pd->dev, ich))
		pr_info(PFX " : %s done.\n", __func__);
	return 0;
}

static struct platform_driver jqv_ich_driver = {
	.driver = {
		.name = DRV_NAME,
	},
	.probe = jqv_ich_probe,
	.remove = jqv_ich_remove,
};

static struct platform_device *jqv_ich_device;

static int __init jqv_ich_init(void)
{
	struct jqv_ich_data zero = { 0 };
	int ret;

	ret = platform_driver_register(&jqv_ich_driver);
	if (ret)
		goto fail;
	jqv_ich_device = platform_device_alloc(DRV_NAME, 0);
	if (!jqv_ich_device) {
		pr_err(PFX ": Device allocation failed\n");
		ret = -ENOMEM;
		goto unregister;
	}
	ret = platform_device_add_data(jqv_ich_device, &zero, sizeof(zero));
	if (ret) {
		pr_err(PFX ": Platform data allocation failed\n");
		goto put;
	}
	ret = platform_device_add(jqv_ich_device);
	if (ret) {
		pr_err(PFX ": Device addition failed (%d)\n", ret);
		goto put;
	}
	return 0;

put:
	platform_device_put(jqv_ich_device);
unregister:
	platform_driver_unregister(&jqv_ich_driver);
fail:
	pr_err(PFX ": %s failed (%d)\n", __func__, ret);
	return ret;
}

static void __exit jqv_ich_exit(void)
{
	platform_device_unregister(jqv_ich_device);
	platform_driver_unregister(&jqv_ich_driver);
}

module_init(jqv_ich_init);
module_exit(jqv_ich_exit);

MODULE_DESCRIPTION("Morvant chipset GPIO, ACPI event and SCI driver");
MODULE_LICENSE("GPL");
