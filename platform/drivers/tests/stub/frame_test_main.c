// SPDX-License-Identifier: GPL-2.0
/*
 * frame_test: test-only driver that publishes one table of attribute rows
 * over every back-end of the attribute frame, so that the frame suite runs
 * one case table against each:
 *
 *   I2C client "frame_test"        SMBus
 *   platform device frame_test_io  I/O ports, window at io (module param)
 *   PCI device ffee:0001           MMIO, BAR 0 (fake_pci); ffee:0002 has
 *                                  big-endian registers
 *   platform device frame_test_path  register device named by path
 *
 * A window the register-model registry knows is served by its model.  With
 * hw=1 the I/O-port and PCI devices carry the small table of registers at
 * the window's start instead (io_len ports; BAR bar), for real emulated
 * hardware: a port register of the machine, a RAM BAR bound through the
 * driver's new_id (driver data 1: big-endian).  The parameter broken (1-3)
 * loads a bad table instead, which the load-time check must refuse.  Never
 * part of a deliverable.
 */
#include <linux/i2c.h>
#include <linux/ioport.h>
#include <linux/module.h>
#include <linux/pci.h>
#include <linux/platform_device.h>
#include <linux/stddef.h>

#include "cpld_frame.h"
#include "regmodel.h"

#define FT_WINDOW 0x100
#define FT_HW_WINDOW 4		/* the registers of ft_hw_rows */

static unsigned int io;
module_param(io, uint, 0444);
MODULE_PARM_DESC(io, "first I/O port of a frame_test_io device, 0 for none");
static unsigned int io_len = FT_WINDOW;
module_param(io_len, uint, 0444);
MODULE_PARM_DESC(io_len, "ports of the frame_test_io window");
static bool hw;
module_param(hw, bool, 0444);
MODULE_PARM_DESC(hw, "registers of real hardware at the window's start");
static unsigned int bar;
module_param(bar, uint, 0444);
MODULE_PARM_DESC(bar, "memory BAR of the PCI devices");
static char *path;
module_param(path, charp, 0444);
MODULE_PARM_DESC(path, "register device of a frame_test_path device");
static int broken;
module_param(broken, int, 0444);
/* 1 field outside its register, 2 range beyond its field, 3 no fallback */
MODULE_PARM_DESC(broken, "load a bad table instead (1-3)");

struct ft_data {
	struct cpld_cause_data cause;
	int ident;	/* identity byte read at probe, or its errno */
	int soft;	/* software value, never sent to the device */
};

static const char *const ft_mode_str[] = { "auto", "manual", "test", "off" };

static const struct cpld_names ft_modes = {
	.text = ft_mode_str,
	.count = ARRAY_SIZE(ft_mode_str),
	.writable = 2,
	.fallback = "?",
};

static const char *const ft_kind_str[] = { "none", "fan", "psu" };

static const struct cpld_names ft_kinds = {
	.text = ft_kind_str,
	.count = ARRAY_SIZE(ft_kind_str),
	.fallback = "unknown",
};

static const int ft_ms[4] = { 10, 100, 1000, 10000 };

/* Rows every back-end serves: byte registers. */
static const struct cpld_attr ft_rows[] = {
	CPLD_VERSION("version", 0x01, 0x00),
	CPLD_BIT_RW("bit", 0x10, 3),
	CPLD_PORT_BIT_RW("b%u", 0x12, false),
	CPLD_FIELD_RW("field", 0x11, 2, 0x7, "%d\n", 10, 5),
	{ .name = "word", .mode = 0644, .reg = 0x20, .nregs = 2,
	  .mask = 0xffff, .fmt = "0x%04x\n", .store = CPLD_STORE_REG,
	  .base = 16, .max = 0xffff },
	/* 12 bits over three registers, from bit 4 of the first */
	{ .name = "bulk", .mode = 0644, .reg = 0x30, .nregs = 3, .shift = 4,
	  .mask = 0xfff, .fmt = "0x%03x\n", .store = CPLD_STORE_FIELD,
	  .base = 16, .max = 0xfff },
	{ .name = "temp", .mode = 0644, .reg = 0x40, .mask = 0xff, .sign = true,
	  .fmt = "%d\n", .store = CPLD_STORE_FIELD, .base = 10, .max = 127 },
	{ .name = "mode", .mode = 0644, .reg = 0x41, .mask = 0x3,
	  .fmt_kind = CPLD_FMT_NAME, .names = &ft_modes,
	  .store = CPLD_STORE_NAME },
	{ .name = "kind", .mode = 0444, .reg = 0x42, .mask = 0x7,
	  .fmt_kind = CPLD_FMT_NAMED, .fmt = "%u %s\n", .names = &ft_kinds },
	{ .name = "period", .mode = 0644, .reg = 0x43, .shift = 6, .mask = 0x3,
	  .fmt_kind = CPLD_FMT_LOOKUP, .fmt = "%u: %d ms\n", .table = ft_ms,
	  .table_len = ARRAY_SIZE(ft_ms), .store = CPLD_STORE_FIELD,
	  .base = 10, .max = 3 },
	{ .name = "rpm", .mode = 0444, .reg = 0x44, .mask = 0xff,
	  .fmt_kind = CPLD_FMT_SCALED, .mul = 60000, .div = 1048 },
	CPLD_FIELD_RO("hex", 0x45, 0, 0xff, "0x%x"),
	CPLD_FIELD_RO("dec", 0x45, 0, 0xff, "%u"),
	CPLD_CACHED_RO("ident", offsetof(struct ft_data, ident), "0x%02x\n"),
	/* the identity byte read at probe, named */
	{ .name = "ident_name", .mode = 0444, .src = CPLD_SRC_CACHED,
	  .cache_off = offsetof(struct ft_data, ident),
	  .fmt_kind = CPLD_FMT_NAMED, .fmt = "0x%02x %s\n",
	  .names = &ft_kinds },
	CPLD_RESET_CAUSE,
	{ .name = "soft", .mode = 0644, .src = CPLD_SRC_CACHED,
	  .cache_off = offsetof(struct ft_data, soft), .fmt = "%d\n",
	  .store = CPLD_STORE_CACHED, .base = 10, .max = 200 },
	/* beyond every window: refused by the back-end */
	CPLD_FIELD_RW("outside", FT_WINDOW, 0, 0xff, "%d\n", 10, 0xff),
	{ }
};

/* Registers wider than a byte, where the back-end has them. */
static const struct cpld_attr ft_wide_rows[] = {
	{ .name = "w16", .mode = 0644, .width = 2, .reg = 0x50, .mask = 0xffff,
	  .fmt = "0x%04x\n", .store = CPLD_STORE_REG, .base = 16,
	  .max = 0xffff },
	{ .name = "w32", .mode = 0644, .width = 4, .reg = 0x54,
	  .mask = 0xffffffff, .fmt = "0x%08x\n", .store = CPLD_STORE_REG,
	  .base = 16, .max = 0xffffffff },
	/* a 5-bit field from bit 9 of a 32-bit register */
	{ .name = "nbit", .mode = 0644, .width = 4, .reg = 0x58, .shift = 9,
	  .mask = 0x1f, .fmt = "%u\n", .store = CPLD_STORE_FIELD, .base = 10,
	  .max = 31 },
	{ }
};

/*
 * The first four bytes of a real register window, as bytes, as halves and
 * as one word, which show the byte order each width puts on the bus.
 */
static const struct cpld_attr ft_hw_rows[] = {
	CPLD_SCRATCH("b0", 0x00),
	CPLD_SCRATCH("b1", 0x01),
	CPLD_SCRATCH("b2", 0x02),
	CPLD_SCRATCH("b3", 0x03),
	{ .name = "h0", .mode = 0644, .width = 2, .reg = 0x00, .mask = 0xffff,
	  .fmt = "0x%04x\n", .store = CPLD_STORE_REG, .base = 16,
	  .max = 0xffff },
	{ .name = "h2", .mode = 0644, .width = 2, .reg = 0x02, .mask = 0xffff,
	  .fmt = "0x%04x\n", .store = CPLD_STORE_REG, .base = 16,
	  .max = 0xffff },
	{ .name = "w0", .mode = 0644, .width = 4, .reg = 0x00,
	  .mask = 0xffffffff, .fmt = "0x%08x\n", .store = CPLD_STORE_REG,
	  .base = 16, .max = 0xffffffff },
	/* a 5-bit field from bit 9 of the word: read-modify-write on the bus */
	{ .name = "nbit", .mode = 0644, .width = 4, .reg = 0x00, .shift = 9,
	  .mask = 0x1f, .fmt = "%u\n", .store = CPLD_STORE_FIELD, .base = 10,
	  .max = 31 },
	/* beyond the window */
	CPLD_FIELD_RW("outside", FT_HW_WINDOW, 0, 0xff, "%d\n", 10, 0xff),
	{ }
};

static const struct cpld_step ft_steps[] = {
	{ .kind = CPLD_STEP_SAVE, .reg = 0x02,
	  .off = offsetof(struct ft_data, ident) },
	{ .kind = CPLD_STEP_SAVE_CLEAR, .reg = 0x08, .reg2 = 0x08, .val = 0,
	  .off = offsetof(struct ft_data, cause.reset_cause) },
	{ }
};

static const struct cpld_attr *const ft_tables[] = { ft_rows, NULL };
static const struct cpld_attr *const ft_wide_tables[] = {
	ft_rows, ft_wide_rows, NULL
};

static const u8 ft_ports[] = { 0, 1, 2, 3, 4, 5, 6, 7 };

static const struct cpld_desc ft_desc = {
	.found_msg = "frame_test chip found.\n",
	.tables = ft_tables,
	.ports = ft_ports,
	.nports = ARRAY_SIZE(ft_ports),
	.priv_size = sizeof(struct ft_data),
	.steps = ft_steps,
};

static const struct cpld_attr *const ft_hw_tables[] = { ft_hw_rows, NULL };

static const struct cpld_desc ft_hw_desc = {
	.found_msg = "frame_test chip found.\n",
	.tables = ft_hw_tables,
	.priv_size = sizeof(struct ft_data),
};

static const struct cpld_desc ft_wide_desc = {
	.found_msg = "frame_test chip found.\n",
	.tables = ft_wide_tables,
	.ports = ft_ports,
	.nports = ARRAY_SIZE(ft_ports),
	.priv_size = sizeof(struct ft_data),
	.steps = ft_steps,
};

/* Bad tables: each must be refused at load. */
static const struct cpld_attr ft_bad_field[] = {
	CPLD_FIELD_RO("bad", 0x10, 6, 0x7, "%d\n"),
	{ }
};

static const struct cpld_attr ft_bad_range[] = {
	CPLD_FIELD_RW("bad", 0x10, 0, 0x3, "%d\n", 10, 4),
	{ }
};

static const struct cpld_names ft_no_fallback = {
	.text = ft_kind_str,
	.count = ARRAY_SIZE(ft_kind_str),
};

static const struct cpld_attr ft_bad_names[] = {
	{ .name = "bad", .mode = 0444, .reg = 0x42, .mask = 0x7,
	  .fmt_kind = CPLD_FMT_NAMED, .fmt = "%u %s\n",
	  .names = &ft_no_fallback },
	{ }
};

static const struct cpld_attr *const ft_bad_tables[3][2] = {
	{ ft_bad_field, NULL }, { ft_bad_range, NULL }, { ft_bad_names, NULL },
};

static int ft_i2c_probe(struct i2c_client *client)
{
	return cpld_probe(client, &ft_desc);
}

static const struct i2c_device_id ft_i2c_ids[] = {
	{ "frame_test", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, ft_i2c_ids);

static struct i2c_driver ft_i2c_driver = {
	.driver.name = "frame_test",
	.probe_new = ft_i2c_probe,
	.id_table = ft_i2c_ids,
};

static int ft_io_probe(struct platform_device *pdev)
{
	struct resource *r = platform_get_resource(pdev, IORESOURCE_IO, 0);
	struct cpld_bus bus = { .ops = &cpld_access_ioport };

	if (!r)
		return -ENODEV;
	if (!devm_request_region(&pdev->dev, r->start, resource_size(r),
				 dev_name(&pdev->dev)))
		return -EBUSY;
	bus.port = r->start;
	bus.size = resource_size(r);
	return cpld_probe_bus(&pdev->dev, hw ? &ft_hw_desc : &ft_wide_desc,
			      &bus);
}

static struct platform_driver ft_io_driver = {
	.driver.name = "frame_test_io",
	.probe = ft_io_probe,
};

static int ft_path_probe(struct platform_device *pdev)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_path,
		.path = dev_get_platdata(&pdev->dev),
		.size = FT_WINDOW,
		.path_read = regmodel_path_read,
		.path_write = regmodel_path_write,
	};

	if (!bus.path)
		return -ENODEV;
	return cpld_probe_bus(&pdev->dev, &ft_wide_desc, &bus);
}

static struct platform_driver ft_path_driver = {
	.driver.name = "frame_test_path",
	.probe = ft_path_probe,
};

static int ft_pci_probe(struct pci_dev *pdev, const struct pci_device_id *id)
{
	struct cpld_bus bus = { .ops = &cpld_access_mmio };
	int ret;

	ret = pcim_enable_device(pdev);
	if (ret)
		return ret;
	if (bar >= PCI_STD_NUM_BARS)
		return -EINVAL;
	ret = pcim_iomap_regions(pdev, BIT(bar), "frame_test");
	if (ret)
		return ret;
	bus.mmio = pcim_iomap_table(pdev)[bar];
	bus.phys = pci_resource_start(pdev, bar);
	bus.big_endian = id->driver_data;
	bus.size = min_t(resource_size_t, pci_resource_len(pdev, bar),
			 hw ? FT_HW_WINDOW : FT_WINDOW);
	return cpld_probe_bus(&pdev->dev, hw ? &ft_hw_desc : &ft_wide_desc,
			      &bus);
}

/* 0002: the same registers, big-endian */
static const struct pci_device_id ft_pci_ids[] = {
	{ PCI_DEVICE(0xffee, 0x0001), .driver_data = 0 },
	{ PCI_DEVICE(0xffee, 0x0002), .driver_data = 1 },
	{ }
};
MODULE_DEVICE_TABLE(pci, ft_pci_ids);

static struct pci_driver ft_pci_driver = {
	.name = "frame_test",
	.id_table = ft_pci_ids,
	.probe = ft_pci_probe,
};

static struct platform_device *ft_io_dev, *ft_path_dev;

static int __init ft_init(void)
{
	struct resource res = DEFINE_RES_IO(io, io_len);
	int ret;

	if (broken >= 1 && broken <= 3) {
		struct cpld_desc bad = ft_desc;

		/* a table the check lets through loads as -EEXIST */
		bad.tables = ft_bad_tables[broken - 1];
		return cpld_check_desc(&bad) ?: -EEXIST;
	}
	ret = cpld_check_desc(&ft_desc) ?: cpld_check_desc(&ft_wide_desc) ?:
	      cpld_check_desc(&ft_hw_desc);
	if (ret)
		return ret;
	ret = i2c_add_driver(&ft_i2c_driver);
	if (ret)
		return ret;
	ret = platform_driver_register(&ft_io_driver);
	if (ret)
		goto out_i2c;
	ret = platform_driver_register(&ft_path_driver);
	if (ret)
		goto out_io;
	ret = pci_register_driver(&ft_pci_driver);
	if (ret)
		goto out_path;
	if (io) {
		ft_io_dev = platform_device_register_simple("frame_test_io", -1,
							    &res, 1);
		ret = PTR_ERR_OR_ZERO(ft_io_dev);
		if (ret)
			goto out_pci;
	}
	if (path) {
		ft_path_dev = platform_device_register_data(NULL,
							    "frame_test_path",
							    -1, path,
							    strlen(path) + 1);
		ret = PTR_ERR_OR_ZERO(ft_path_dev);
		if (ret)
			goto out_io_dev;
	}
	return 0;

out_io_dev:
	platform_device_unregister(ft_io_dev);
out_pci:
	pci_unregister_driver(&ft_pci_driver);
out_path:
	platform_driver_unregister(&ft_path_driver);
out_io:
	platform_driver_unregister(&ft_io_driver);
out_i2c:
	i2c_del_driver(&ft_i2c_driver);
	return ret;
}

static void __exit ft_exit(void)
{
	platform_device_unregister(ft_path_dev);
	platform_device_unregister(ft_io_dev);
	pci_unregister_driver(&ft_pci_driver);
	platform_driver_unregister(&ft_path_driver);
	platform_driver_unregister(&ft_io_driver);
	i2c_del_driver(&ft_i2c_driver);
}

module_init(ft_init);
module_exit(ft_exit);
MODULE_DESCRIPTION("Test-only carrier of the attribute frame on every back-end");
MODULE_LICENSE("GPL");
