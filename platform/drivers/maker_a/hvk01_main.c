// SPDX-License-Identifier: GPL-2.0
/*
 * hvk01: the three PCI FPGAs of the Q3-64D board.  The UDB FPGA serves
 * front-panel ports 1-32, the LDB FPGA ports 33-64 and the SFP ports 65
 * and 66, the SMB FPGA reports its version.  The status device "hvk01"
 * carries the presence, reset, low-power, SFP, LED and version files; each
 * port has a device of its own with an eeprom file (hvk01_eeprom.c).
 */
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>

#include "hvk01.h"

#define HVK01_VENDOR 0x1113
#define HVK01_DEVICE 0x8664
#define HVK01_TYPE_REG 0x2e	/* subsystem id: the FPGA's type */
// Counted in jiffies, so the time it stands for follows HZ: with HZ at 250 it is half a second.
#define HVK01_CACHE_JIFFIES 125

/* Registers of BAR 0 */
#define FPGA_VERSION	0x0000
#define LED_EN		0x04b0
#define LED_LB		0x04b4
#define LED_PRES	0x04b8
#define LED_SFP		0x04bc
#define LED_SYS		0x0510
// Added to an LED base for the upper 16 ports of each FPGA's 32, for example 0x04b0 + 0x0100 =
// 0x05b0 for the enable bits of ports 17-32.
#define LED_HIGH	0x0100	/* the same LED registers of the second CPLD */
#define LDB_INIT	0x1000
// In the two SFP registers port 65 uses bits 8-11 and port 66 bits 0-3, in the same order: receive
// loss, transmit fault and presence in SFP_INPUT, transmit disable in SFP_OUTPUT.
#define SFP_OUTPUT	0x1004
#define SFP_INPUT	0x1008
#define QSFP_PRESENT	0x1500
#define QSFP_LPMODE	0x1550
#define QSFP_RESET	0x1560

/* BAR 0 must reach the last port's I2C read window. */
#define BAR_MIN_PORTS(n) (HVK01_I2C_RDATA((n) - 1) + HVK01_I2C_WINDOW)

// Indexed by FPGA type, so the order must match the PCIE_FPGA_ constants. The strings also name
// the PCI regions and must stay valid while those are held.
static const char *const FPGA_NAME[PCIE_FPGA_NUM] = {
	"UDB FPGA", "LDB FPGA", "SMB FPGA"
};

// Indexes that status_show() and status_store() decode by range. Each gap equals the count of its
// row in stat_rows: presence takes 2-67 for 66 ports, reset 68-131 and low power 132-195 for 64
// each. Adding a port to a row means moving every value after it.
enum fpga_sysfs_attributes {
	MODULE_PRESENT_ALL = 0,
	MODULE_RXLOS_ALL = 1,
	MODULE_PRESENT_1 = 2,
	MODULE_RESET_1 = 68,
	MODULE_LPMODE_1 = 132,
	MODULE_TX_DISABLE_65 = 196,
	MODULE_TX_FAULT_65 = 198,
	MODULE_RX_LOS_65 = 200,
	PCIE_FPGA_UDB_VERSION = 202,
	PCIE_FPGA_LDB_VERSION = 203,
	PCIE_FPGA_SMB_VERSION = 204,
	FPGA_SYSFS_END = 205,
};

// The values are used in arithmetic: they index the base[] tables and pick a two-bit field at 8 +
// 2 * kind in LED_SFP, so they must stay 0, 1, 2.
enum { LED_KIND_EN, LED_KIND_LB, LED_KIND_PRES };

// Allocated before the platform driver is registered, because probe and the sysfs handlers
// dereference it, and freed only after the driver is gone.
struct hvk01_data *fpga_ctl;
// Guards the FPGA registers, above all read-modify-write sequences, and the cached port status and
// reset_list in fpga_ctl.
DEFINE_MUTEX(update_lock);

static const struct cpld_desc hvk01_regs_desc = {
	.read_msg = "FPGA read of 0x%04x failed (%d)\n",
	.write_msg = "FPGA write of 0x%04x failed (%d)\n",
	.priv_size = sizeof(struct cpld_data),
};

// The caller holds update_lock. An FPGA that was not mapped, or was already released, gives
// -ENODEV without touching the bus.
int hvk01_read(int type, u32 off, u32 *val)
{
	struct pci_fpga_device_s *f = &fpga_ctl->pci_fpga_dev[type];

	if (!f->found)
		return -ENODEV;
	return cpld_read_locked(&f->regs, off, 4, val);
}

// The caller holds update_lock. The width is in bytes: 4 for whole registers, 1 for the single
// CPLD bytes set at probe.
int hvk01_write(int type, u32 off, unsigned int width, u32 val)
{
	struct pci_fpga_device_s *f = &fpga_ctl->pci_fpga_dev[type];

	if (!f->found)
		return -ENODEV;
	return cpld_write_locked(&f->regs, off, width, val);
}

/* Replaces the @mask bits of a register with @bits, lock held. */
static int hvk01_update(int type, u32 off, u32 mask, u32 bits)
{
	u32 v;
	int ret = hvk01_read(type, off, &v);

	// Without the old value the neighbouring bits would be lost, so a failed read ends the update
	// before anything is written.
	if (ret)
		return ret;
	// With mask and bits 0x800 and an old value of 0x008, 0x808 is written: bit 3 survives.
	return hvk01_write(type, off, 4, (v & ~mask) | (bits & mask));
}

/* A read and a bit update that take update_lock themselves. */
static int hvk01_get(int type, u32 off, u32 *val)
{
	int ret;

	// The mutex does not nest, so code that already holds it must call hvk01_read() or
	// hvk01_update() directly, as status_store() does for transmit disable.
	mutex_lock(&update_lock);
	ret = hvk01_read(type, off, val);
	mutex_unlock(&update_lock);
	return ret;
}

static int hvk01_set(int type, u32 off, u32 mask, u32 bits)
{
	int ret;

	mutex_lock(&update_lock);
	ret = hvk01_update(type, off, mask, bits);
	mutex_unlock(&update_lock);
	return ret;
}

// Refreshes the cached registers at most once per HVK01_CACHE_JIFFIES. The caller holds
// update_lock, which covers both the bus reads and the copies.
void fpga_read_port_status_value(void)
{
	struct pci_fpga_device_s *udb = &fpga_ctl->pci_fpga_dev[PCIE_FPGA_UDB];
	struct pci_fpga_device_s *ldb = &fpga_ctl->pci_fpga_dev[PCIE_FPGA_LDB];
	const struct {
		int type;
		u32 off;
		u32 *dst;
	} rows[] = {
		{ PCIE_FPGA_UDB, QSFP_PRESENT, &udb->qsfp_present },
		{ PCIE_FPGA_UDB, QSFP_LPMODE, &udb->qsfp_lpmode },
		{ PCIE_FPGA_UDB, QSFP_RESET, &udb->qsfp_reset },
		{ PCIE_FPGA_LDB, QSFP_PRESENT, &ldb->qsfp_present },
		{ PCIE_FPGA_LDB, SFP_OUTPUT, &ldb->sfp_output_data },
		{ PCIE_FPGA_LDB, SFP_INPUT, &ldb->sfp_input_data },
		{ PCIE_FPGA_LDB, QSFP_LPMODE, &ldb->qsfp_lpmode },
		{ PCIE_FPGA_LDB, QSFP_RESET, &ldb->qsfp_reset },
	};
	unsigned int i;
	u32 v;

	// cache_valid covers the first call, when a zero last_updated could pass for a recent time and
	// the zeroed copies would read as modules present. time_before() keeps the comparison right
	// when jiffies wraps.
	if (fpga_ctl->cache_valid &&
	    time_before(jiffies, fpga_ctl->last_updated + HVK01_CACHE_JIFFIES))
		return;
	/* a register that cannot be read keeps its last copy */
	for (i = 0; i < ARRAY_SIZE(rows); i++)
		if (!hvk01_read(rows[i].type, rows[i].off, &v))
			*rows[i].dst = v;
	// Stamped even if some reads failed, so a failing register is retried after the interval and
	// not on each call.
	fpga_ctl->last_updated = jiffies;
	fpga_ctl->cache_valid = true;
}

// Returns 1 for a module that is present, the inverse of the active-low register bit and of what
// the module_present files print. Valid ports are 1-66. It may refresh the cache without taking
// update_lock itself, so the caller must hold it.
int get_port_present_status(int port)
{
	struct pci_fpga_device_s *f;

	fpga_read_port_status_value();
	f = &fpga_ctl->pci_fpga_dev[PCIE_FPGA_LDB];
	if (port == 65)
		return !(f->sfp_input_data & BIT(10));
	if (port == 66)
		return !(f->sfp_input_data & BIT(2));
	if (port <= 32)
		f = &fpga_ctl->pci_fpga_dev[PCIE_FPGA_UDB];
	// Each FPGA numbers its 32 ports from bit 0: port 33 gives (33 - 1) % 32 = 0, bit 0 of the LDB
	// register.
	return !(f->qsfp_present & BIT((port - 1) % 32));
}

/* --- status files ------------------------------------------------------ */

/* FPGA and bit of a QSFP port's line. */
static int qsfp_type(int port)
{
	return port <= 32 ? PCIE_FPGA_UDB : PCIE_FPGA_LDB;
}

// Reads the register itself and bypasses the cache, so a value just stored is seen at once. Port
// 40 reads bit 39 % 32 = 7 of the LDB FPGA. It takes update_lock, so it must not be called with
// the lock held.
static ssize_t show_live_bit(u32 reg, int port, char *buf)
{
	u32 v;
	int ret;

	ret = hvk01_get(qsfp_type(port), reg, &v);
	if (ret)
		return ret;
	return sprintf(buf, "%d\n", !!(v & BIT((port - 1) % 32)));
}

static ssize_t fpga_version_show(int type, char *buf)
{
	u32 v;
	int ret;

	ret = hvk01_get(type, FPGA_VERSION, &v);
	if (ret)
		return ret;
	// Bit 15 is masked out of the major number: 0x8312 prints as 3.18, both parts in decimal.
	return sprintf(buf, "%d.%d\n", (v >> 8) & 0x7f, v & 0xff);
}

static ssize_t status_show(struct device *dev, struct device_attribute *da,
			   char *buf)
{
	int idx = to_sensor_dev_attr(da)->index;
	struct pci_fpga_device_s *udb = &fpga_ctl->pci_fpga_dev[PCIE_FPGA_UDB];
	struct pci_fpga_device_s *ldb = &fpga_ctl->pci_fpga_dev[PCIE_FPGA_LDB];
	ssize_t len;
	u32 in, out;

	// Stops after 64 ports: presence of the SFP ports has indexes 66 and 67 and is handled in the
	// switch below. The helpers called in these branches take update_lock themselves, so they have
	// to return before it is taken here.
	if (idx >= MODULE_PRESENT_1 && idx < MODULE_PRESENT_1 + 64)
		return show_live_bit(QSFP_PRESENT, idx - MODULE_PRESENT_1 + 1,
				     buf);
	if (idx >= MODULE_RESET_1 && idx < MODULE_RESET_1 + 64)
		return show_live_bit(QSFP_RESET, idx - MODULE_RESET_1 + 1, buf);
	if (idx >= MODULE_LPMODE_1 && idx < MODULE_LPMODE_1 + 64)
		return show_live_bit(QSFP_LPMODE, idx - MODULE_LPMODE_1 + 1,
				     buf);
	if (idx >= PCIE_FPGA_UDB_VERSION && idx <= PCIE_FPGA_SMB_VERSION)
		return fpga_version_show(idx - PCIE_FPGA_UDB_VERSION, buf);

	// Held until the text is formatted, so that all bits of one line come from the same refresh.
	mutex_lock(&update_lock);
	fpga_read_port_status_value();
	in = ldb->sfp_input_data;
	out = ldb->sfp_output_data;
	switch (idx) {
	// The leading digit holds port 65 in bit 0 and port 66 in bit 1, then come ports 64-33 and
	// 32-1. A 0 bit means present: an empty board prints 0x3 followed by sixteen f, and a module
	// in port 65 alone turns the 3 into a 2.
	case MODULE_PRESENT_ALL:
		len = sprintf(buf, "0x%.1x%.8x%.8x\n",
			      ((in >> 10) & 1) | (((in >> 2) & 1) << 1),
			      ldb->qsfp_present, udb->qsfp_present);
		break;
	// The eight zero bytes are fixed text; only the last byte carries data. Here port 65 is bit 1
	// and port 66 bit 0, unlike the digit of module_present_all: loss on port 65 alone prints 02.
	case MODULE_RXLOS_ALL:
		len = sprintf(buf, "00 00 00 00 00 00 00 00 %.2x\n",
			      (((in >> 8) & 1) << 1) | (in & 1));
		break;
	case MODULE_PRESENT_1 + 64:
	case MODULE_PRESENT_1 + 65:
		// The 66 is the attribute index of port 65 (MODULE_PRESENT_1 + 64), not port 66. The raw
		// bit is printed, so 0 means present.
		len = sprintf(buf, "%d\n", !!(in & BIT(idx == 66 ? 10 : 2)));
		break;
	case MODULE_TX_DISABLE_65:
	case MODULE_TX_DISABLE_65 + 1:
		len = sprintf(buf, "%d\n",
			      !!(out & BIT(idx == MODULE_TX_DISABLE_65 ? 11 : 3)));
		break;
	case MODULE_TX_FAULT_65:
	case MODULE_TX_FAULT_65 + 1:
		len = sprintf(buf, "%d\n",
			      !!(in & BIT(idx == MODULE_TX_FAULT_65 ? 9 : 1)));
		break;
	case MODULE_RX_LOS_65:
	case MODULE_RX_LOS_65 + 1:
		len = sprintf(buf, "%d\n",
			      !!(in & BIT(idx == MODULE_RX_LOS_65 ? 8 : 0)));
		break;
	default:
		len = -EINVAL;
		break;
	}
	mutex_unlock(&update_lock);
	return len;
}

/* A one-bit store: 0 or 1 in decimal. */
static int parse_bit(const char *buf, u32 *bit)
{
	int ret = kstrtou32(buf, 10, bit);

	// The return code is tested first because a failed parse leaves no usable number in *bit.
	// Range errors become -EINVAL too.
	if (ret || *bit > 1)
		return -EINVAL;
	return 0;
}

static ssize_t status_store(struct device *dev, struct device_attribute *da,
			    const char *buf, size_t count)
{
	struct pci_fpga_device_s *ldb = &fpga_ctl->pci_fpga_dev[PCIE_FPGA_LDB];
	int idx = to_sensor_dev_attr(da)->index;
	int port, ret;
	u32 reg, val, bit;

	if (idx >= MODULE_TX_DISABLE_65 && idx <= MODULE_TX_DISABLE_65 + 1) {
		// Parsed as hexadecimal, and any nonzero value sets the disable bit, whereas the reset and
		// low-power files accept only 0 or 1.
		ret = kstrtou32(buf, 16, &val);
		if (ret)
			return ret;
		bit = BIT(idx == MODULE_TX_DISABLE_65 ? 11 : 3);
		mutex_lock(&update_lock);
		/* from the register itself: the cached copy may be stale */
		ret = hvk01_update(PCIE_FPGA_LDB, SFP_OUTPUT, bit, val ? bit : 0);
		// The show side of this file prints the cached copy, so it follows a successful write;
		// otherwise a read within the cache interval would return the old state.
		if (!ret)
			ldb->sfp_output_data = (ldb->sfp_output_data & ~bit) |
					       (val ? bit : 0);
		mutex_unlock(&update_lock);
		return ret ? ret : count;
	}
	if (idx >= MODULE_RESET_1 && idx < MODULE_RESET_1 + 64) {
		port = idx - MODULE_RESET_1 + 1;
		reg = QSFP_RESET;
	} else if (idx >= MODULE_LPMODE_1 && idx < MODULE_LPMODE_1 + 64) {
		port = idx - MODULE_LPMODE_1 + 1;
		reg = QSFP_LPMODE;
	} else {
		return -EINVAL;
	}
	if (parse_bit(buf, &val))
		return -EINVAL;
	bit = BIT((port - 1) % 32);
	// No copy needs updating here, since the matching show path reads the register live.
	ret = hvk01_set(qsfp_type(port), reg, bit, val ? bit : 0);
	return ret ? ret : count;
}

static ssize_t reset_list_show(struct device *dev, struct device_attribute *da,
			       char *buf)
{
	int idx = to_sensor_dev_attr(da)->index;
	int v;

	if (idx < 0 || idx >= HVK01_QSFP_PORTS)
		return -EINVAL;
	mutex_lock(&update_lock);
	v = fpga_ctl->reset_list[idx];
	mutex_unlock(&update_lock);
	return sprintf(buf, "%d\n", v);
}

// Only remembers a number from 0 to 255 for the port and touches no register; the module_reset
// files drive the hardware. Index 0 belongs to port 1, and probe clears the whole list.
static ssize_t reset_list_store(struct device *dev,
				struct device_attribute *da, const char *buf,
				size_t count)
{
	int idx = to_sensor_dev_attr(da)->index;
	int v, ret;

	if (idx < 0 || idx >= HVK01_QSFP_PORTS)
		return -EINVAL;
	ret = kstrtoint(buf, 10, &v);
	if (ret)
		return ret;
	if (v < 0 || v > 255)
		return -EINVAL;
	mutex_lock(&update_lock);
	fpga_ctl->reset_list[idx] = v;
	mutex_unlock(&update_lock);
	return count;
}

/* FPGA, register and bit of the LED of kind @kind of port index @i. */
static int led_locate(int i, int kind, int *type, u32 *reg, u32 *bit)
{
	// Each register holds 16 ports. Index 50 (port 51) is on the LDB FPGA; 50 % 32 = 18 selects
	// the LED_HIGH copy and 50 % 16 = 2 the bit.
	static const u32 base[] = { LED_EN, LED_LB, LED_PRES };

	if (i < 0 || i > 65)
		return -EINVAL;
	// The SFP ports share one register, with two bits per kind: index 65 of LED_KIND_PRES is bit 8
	// + 2 * 2 + 1 = 13.
	if (i >= 64) {
		*type = PCIE_FPGA_LDB;
		*reg = LED_SFP;
		*bit = BIT(8 + 2 * kind + (i - 64));
		return 0;
	}
	*type = i < 32 ? PCIE_FPGA_UDB : PCIE_FPGA_LDB;
	*reg = base[kind] + ((i % 32) >= 16 ? LED_HIGH : 0);
	*bit = BIT(i % 16);
	return 0;
}

static ssize_t led_show(struct device *dev, struct device_attribute *da,
			char *buf)
{
	struct sensor_device_attribute_2 *a = to_sensor_dev_attr_2(da);
	int type, ret;
	u32 reg, bit, v;

	if (led_locate(a->index, a->nr, &type, &reg, &bit))
		return -EINVAL;
	ret = hvk01_get(type, reg, &v);
	if (ret)
		return ret;
	return sprintf(buf, "%d\n", !!(v & bit));
}

static ssize_t led_store(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count)
{
	struct sensor_device_attribute_2 *a = to_sensor_dev_attr_2(da);
	int type, ret;
	u32 reg, bit, val;

	if (led_locate(a->index, a->nr, &type, &reg, &bit) ||
	    parse_bit(buf, &val))
		return -EINVAL;
	// Sixteen ports, or all kinds of both SFP ports, share this register, so only the one bit may
	// change.
	ret = hvk01_set(type, reg, bit, val ? bit : 0);
	return ret ? ret : count;
}

/* Group @g (1-5) of kind @kind: FPGA, register, field shift and mask. */
static int group_locate(int g, int kind, int *type, u32 *reg, u32 *shift,
			u32 *mask)
{
	static const u32 base[] = { LED_EN, LED_LB, LED_PRES };

	// Groups 1-4 are ports 1-16, 17-32, 33-48 and 49-64, and group 5 is the two SFP ports. Odd
	// groups use the base register and even ones its LED_HIGH copy, so group 4 is LDB at base +
	// 0x100.
	if (g < 1 || g > 5)
		return -EINVAL;
	if (g == 5) {
		*type = PCIE_FPGA_LDB;
		*reg = LED_SFP;
		*shift = 8 + 2 * kind;
		*mask = 0x3;
		return 0;
	}
	*type = g <= 2 ? PCIE_FPGA_UDB : PCIE_FPGA_LDB;
	*reg = base[kind] + (g % 2 ? 0 : LED_HIGH);
	*shift = 0;
	*mask = 0xffff;
	return 0;
}

static ssize_t group_show(struct device *dev, struct device_attribute *da,
			  char *buf)
{
	struct sensor_device_attribute_2 *a = to_sensor_dev_attr_2(da);
	u32 reg, shift, mask, v;
	int type, ret;

	if (group_locate(a->index, a->nr, &type, &reg, &shift, &mask))
		return -EINVAL;
	ret = hvk01_get(type, reg, &v);
	if (ret)
		return ret;
	return sprintf(buf, "0x%x\n", (v >> shift) & mask);
}

static ssize_t group_store(struct device *dev, struct device_attribute *da,
			   const char *buf, size_t count)
{
	struct sensor_device_attribute_2 *a = to_sensor_dev_attr_2(da);
	u32 reg, shift, mask;
	int type, ret;
	u16 val;

	if (group_locate(a->index, a->nr, &type, &reg, &shift, &mask))
		return -EINVAL;
	ret = kstrtou16(buf, 16, &val);
	if (ret)
		return ret;
	// For group 5 the update mask drops surplus bits: 0x7 for LED_KIND_PRES becomes 0x7000, and
	// the mask 0x3000 leaves 0x3000. The other groups take all 16 bits.
	ret = hvk01_set(type, reg, mask << shift, (u32)val << shift);
	return ret ? ret : count;
}

static ssize_t led_sys_show(struct device *dev, struct device_attribute *da,
			    char *buf)
{
	u32 v;
	int ret;

	ret = hvk01_get(PCIE_FPGA_UDB, LED_SYS, &v);
	if (ret)
		return ret;
	return sprintf(buf, "%d\n", (v >> 8) & 0xf);
}

static ssize_t led_sys_store(struct device *dev, struct device_attribute *da,
			     const char *buf, size_t count)
{
	u32 val;
	int ret;

	if (kstrtou32(buf, 10, &val) || val > 15)
		return -EINVAL;
	// The value sits in bits 8-11: 9 is written as 0x900 and the rest of the register is kept. The
	// limit of 15 above is what fits the field.
	ret = hvk01_set(PCIE_FPGA_UDB, LED_SYS, 0xf00, val << 8);
	return ret ? ret : count;
}

static ssize_t cpld_ver_show(struct device *dev, struct device_attribute *da,
			     char *buf)
{
	int idx = to_sensor_dev_attr(da)->index;
	struct pci_fpga_device_s *f;
	int type, ret;
	u32 v;

	if (idx < 0 || idx > 3)
		return sprintf(buf, "0.0\n");
	// Indexes 0 and 1 are the two CPLDs of UDB, 2 and 3 those of LDB; an odd index selects the
	// second CPLD. The version is the word at the start of the CPLD's window.
	type = idx < 2 ? PCIE_FPGA_UDB : PCIE_FPGA_LDB;
	f = &fpga_ctl->pci_fpga_dev[type];
	ret = hvk01_get(type, idx % 2 ? f->aslpc_cpld2_offset :
			f->aslpc_cpld1_offset, &v);
	if (ret)
		return ret;
	return sprintf(buf, "%d.%d\n", (v >> 8) & 0xff, v & 0xff);
}

/*
 * The 482 status files, expanded at load from rows: a name format of the
 * number first + i, the index base + i and the handler's kind.
 */
struct stat_row {
	// Takes at most one %d; names without it ignore the number.
	const char *fmt;
	int first;
	int count;
	// Index of the row's first file in the handler's own numbering: an enum value for
	// status_show(), 0 for the port LEDs, 1 for the LED groups.
	int base;
	// LED kind for the LED handlers; the others do not read it.
	int nr;
	umode_t mode;
	ssize_t (*show)(struct device *dev, struct device_attribute *da,
			char *buf);
	// Left NULL by the rows that omit it, which are the ones with mode 0444.
	ssize_t (*store)(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count);
};

static const struct stat_row stat_rows[] = {
	{ "module_present_all", 0, 1, MODULE_PRESENT_ALL, 0, 0444, status_show },
	{ "module_rx_los_all", 0, 1, MODULE_RXLOS_ALL, 0, 0444, status_show },
	{ "module_present_%d", 1, 66, MODULE_PRESENT_1, 0, 0444, status_show },
	{ "module_reset_%d", 1, 64, MODULE_RESET_1, 0, 0644, status_show,
	  status_store },
	{ "module_lp_mode_%d", 1, 64, MODULE_LPMODE_1, 0, 0644, status_show,
	  status_store },
	{ "module_tx_disable_%d", 65, 2, MODULE_TX_DISABLE_65, 0, 0644,
	  status_show, status_store },
	{ "module_tx_fault_%d", 65, 2, MODULE_TX_FAULT_65, 0, 0444,
	  status_show },
	{ "module_rx_los_%d", 65, 2, MODULE_RX_LOS_65, 0, 0444, status_show },
	{ "udb_version", 0, 1, PCIE_FPGA_UDB_VERSION, 0, 0444, status_show },
	{ "ldb_version", 0, 1, PCIE_FPGA_LDB_VERSION, 0, 0444, status_show },
	{ "smb_version", 0, 1, PCIE_FPGA_SMB_VERSION, 0, 0444, status_show },
	{ "qsfp%d_reset", 1, 64, 0, 0, 0644, reset_list_show,
	  reset_list_store },
	{ "port%d_led_en", 1, 66, 0, LED_KIND_EN, 0644, led_show, led_store },
	{ "port%d_led_lb", 1, 66, 0, LED_KIND_LB, 0644, led_show, led_store },
	{ "port%d_led_pres", 1, 66, 0, LED_KIND_PRES, 0644, led_show,
	  led_store },
	{ "port_g%d_led_en", 1, 5, 1, LED_KIND_EN, 0644, group_show,
	  group_store },
	{ "port_g%d_led_pres", 1, 5, 1, LED_KIND_PRES, 0644, group_show,
	  group_store },
	{ "led_sys", 0, 1, 0, 0, 0644, led_sys_show, led_sys_store },
	{ "udb_cpld1_ver", 0, 1, 0, 0, 0444, cpld_ver_show },
	{ "udb_cpld2_ver", 0, 1, 1, 0, 0444, cpld_ver_show },
	{ "ldb_cpld1_ver", 0, 1, 2, 0, 0444, cpld_ver_show },
	{ "ldb_cpld2_ver", 0, 1, 3, 0, 0444, cpld_ver_show },
};

// Must equal the sum of the counts in stat_rows. A smaller number silently drops the last files; a
// larger one only leaves unused entries, as the first NULL pointer ends the group.
#define HVK01_STAT_FILES 482
// Room for the longest name, module_tx_disable_66, with its terminator: 21 bytes. A longer one
// would be cut and could clash with another file.
#define HVK01_NAME_LEN 24

static struct sensor_device_attribute_2 stat_attrs[HVK01_STAT_FILES];
static char stat_names[HVK01_STAT_FILES][HVK01_NAME_LEN];
// The extra entry stays NULL and ends the list for sysfs.
static struct attribute *fpga_transceiver_attributes[HVK01_STAT_FILES + 1];
static const struct attribute_group fpga_port_stat_group = {
	.attrs = fpga_transceiver_attributes,
};

// Must run before the driver is registered, since probe hands the finished group to sysfs.
static void hvk01_build_attrs(void)
{
	unsigned int r, n = 0;
	int i;

	for (r = 0; r < ARRAY_SIZE(stat_rows); r++) {
		const struct stat_row *row = &stat_rows[r];

		// n runs on across the rows while i restarts: port1_led_en is entry 269 of the arrays but
		// has index 0.
		for (i = 0; i < row->count && n < HVK01_STAT_FILES; i++, n++) {
			struct sensor_device_attribute_2 *a = &stat_attrs[n];

			snprintf(stat_names[n], HVK01_NAME_LEN, row->fmt,
				 row->first + i);
			// These attributes are filled at run time, without the static initialiser macros, so
			// their lockdep key is set here.
			sysfs_attr_init(&a->dev_attr.attr);
			a->dev_attr.attr.name = stat_names[n];
			a->dev_attr.attr.mode = row->mode;
			a->dev_attr.show = row->show;
			a->dev_attr.store = row->store;
			a->index = row->base + i;
			a->nr = row->nr;
			fpga_transceiver_attributes[n] = &a->dev_attr.attr;
		}
	}
}

/* --- the FPGAs --------------------------------------------------------- */

static void hvk01_release_fpgas(void)
{
	int i;

	for (i = 0; i < PCIE_FPGA_NUM; i++) {
		// The two arrays are indexed differently: pci_fpga_dev by FPGA type, pci_dev_addr by the
		// order of discovery. The unmap therefore takes its device from f->fpga_pdev and not from
		// pdev. Entries never filled are skipped, which lets probe call this after a partial
		// failure.
		struct pci_fpga_device_s *f = &fpga_ctl->pci_fpga_dev[i];
		struct pci_dev *pdev = fpga_ctl->pci_dev_addr[i];

		if (f->data_base_addr) {
			// The EEPROM code loses its pointer before the mapping goes away. The SMB FPGA never
			// gave it one.
			if (i != PCIE_FPGA_SMB)
				hvk01_eeprom_set_base(i, NULL);
			pci_iounmap(f->fpga_pdev, f->data_base_addr);
		}
		if (!pdev)
			continue;
		pci_release_regions(pdev);
		pci_disable_device(pdev);
		pci_dev_put(pdev);
		fpga_ctl->pci_dev_addr[i] = NULL;
	}
	// Clears the found flags, so later register calls return -ENODEV instead of using an unmapped
	// address.
	memset(fpga_ctl->pci_fpga_dev, 0, sizeof(fpga_ctl->pci_fpga_dev));
}

/* Maps the FPGA of @pdev by its type; regions and enable already done. */
static int hvk01_map_fpga(struct device *dev, struct pci_dev *pdev, u16 type)
{
	struct pci_fpga_device_s *f = &fpga_ctl->pci_fpga_dev[type];
	resource_size_t need;
	struct cpld_bus bus = { .ops = &cpld_access_mmio };
	int ret;

	// A second device of the same type would overwrite the first one's mapping, which could then
	// no longer be unmapped.
	if (f->found) {
		pr_err("[%s] found twice\n", FPGA_NAME[type]);
		return -ENODEV;
	}
	// The SMB FPGA is only read for its version, so four bytes are enough; the port FPGAs need the
	// I2C windows of all their ports.
	need = type == PCIE_FPGA_SMB ? FPGA_VERSION + 4 :
	       BAR_MIN_PORTS(type == PCIE_FPGA_UDB ? HVK01_UDB_PORTS :
			     HVK01_LDB_PORTS);
	f->data_mmio_start = pci_resource_start(pdev, 0);
	f->data_mmio_len = pci_resource_len(pdev, 0);
	if (!(pci_resource_flags(pdev, 0) & IORESOURCE_MEM) ||
	    f->data_mmio_len < need) {
		pr_err("[%s] BAR0 of 0x%llx bytes is shorter than its registers\n",
		       FPGA_NAME[type], (unsigned long long)f->data_mmio_len);
		return -ENODEV;
	}
	f->data_base_addr = pci_iomap(pdev, 0, 0);
	if (!f->data_base_addr)
		return -ENOMEM;
	f->fpga_pdev = pdev;
	f->id = type;
	f->aslpc_cpld1_offset = type == PCIE_FPGA_SMB ? 0x200 : 0x400;
	f->aslpc_cpld2_offset = type == PCIE_FPGA_SMB ? 0 : 0x500;
	bus.mmio = f->data_base_addr;
	bus.phys = f->data_mmio_start;
	bus.size = f->data_mmio_len;
	// On failure the mapping stays recorded in data_base_addr, and hvk01_release_fpgas() unmaps it
	// when probe gives up.
	ret = cpld_bus_init(dev, &f->regs, &hvk01_regs_desc, &bus);
	if (ret)
		return ret;
	// Set only once the register bus works, because hvk01_read() and hvk01_write() rely on this
	// flag alone.
	f->found = true;
	if (type != PCIE_FPGA_SMB)
		hvk01_eeprom_set_base(type, f->data_base_addr);
	pr_info("(BAR%d resource: Start=0x%lx, Length=%lx) ", 0,
		(unsigned long)f->data_mmio_start,
		(unsigned long)f->data_mmio_len);
	return 0;
}

/* Takes up to three devices of the ids; stops at the last one found. */
static int hvk01_find_fpgas(struct device *dev)
{
	struct pci_dev *pdev = NULL;
	int i, ret;
	u16 type;

	for (i = 0; i < PCIE_FPGA_NUM; i++) {
		// Drops the reference on the device passed in and returns the next match with a new one.
		pdev = pci_get_device(HVK01_VENDOR, HVK01_DEVICE, pdev);
		if (!pdev)
			break;
		// Each early exit in this loop undoes only the current device; those already stored in
		// pci_dev_addr are released by probe.
		if (pci_enable_device(pdev)) {
			pr_err("Cannot enable PCI(%d) device\n", i);
			pci_dev_put(pdev);
			return -ENODEV;
		}
		pci_read_config_word(pdev, HVK01_TYPE_REG, &type);
		// Checked before the type is used as an index into FPGA_NAME and pci_fpga_dev.
		if (type >= PCIE_FPGA_NUM) {
			pr_err("PCI device of unknown FPGA type %u\n", type);
			pci_disable_device(pdev);
			pci_dev_put(pdev);
			return -ENODEV;
		}
		pr_info("Found PCI Device: %s ", FPGA_NAME[type]);
		if (pci_request_regions(pdev, FPGA_NAME[type])) {
			pr_err("[%s] cannot request regions\n", FPGA_NAME[type]);
			pci_disable_device(pdev);
			pci_dev_put(pdev);
			return -ENODEV;
		}
		/* kept past the next lookup, which drops its reference */
		fpga_ctl->pci_dev_addr[i] = pci_dev_get(pdev);
		ret = hvk01_map_fpga(dev, pdev, type);
		if (ret) {
			// Only the lookup's reference is dropped here. The device is already in pci_dev_addr,
			// so its regions, enable and second reference are undone by hvk01_release_fpgas().
			pci_dev_put(pdev);
			return ret;
		}
	}
	// Drops the lookup's reference on the third device; after an early break pdev is NULL and this
	// does nothing.
	pci_dev_put(pdev);
	return i ? 0 : -ENODEV;
}

static void hvk01_initial_writes(void)
{
	static const int order[] = { PCIE_FPGA_LDB, PCIE_FPGA_UDB };
	// Offsets inside a CPLD window. Window 0x400 gives 0x4b0 and 0x4b8, the LED_EN and LED_PRES
	// registers, and window 0x500 their LED_HIGH copies. The two passes thus set every QSFP enable
	// bit and then clear every QSFP presence LED bit.
	static const u8 regs[][2] = { { 0xb0, 0xb1 }, { 0xb8, 0xb9 } };
	static const u8 vals[] = { 0xff, 0x00 };
	unsigned int s, t, c, r;

	// The status files already exist at this point, so user space may be accessing the same
	// registers and reset_list.
	mutex_lock(&update_lock);
	hvk01_write(PCIE_FPGA_LDB, LDB_INIT, 4, 0x707);
	for (s = 0; s < ARRAY_SIZE(vals); s++) {
		for (t = 0; t < ARRAY_SIZE(order); t++) {
			struct pci_fpga_device_s *f =
				&fpga_ctl->pci_fpga_dev[order[t]];
			u16 win[] = { f->aslpc_cpld1_offset,
				      f->aslpc_cpld2_offset };

			for (c = 0; c < ARRAY_SIZE(win); c++)
				for (r = 0; r < 2; r++)
					hvk01_write(order[t], win[c] + regs[s][r],
						    1, vals[s]);
		}
	}
	// Byte 0x4bd is bits 8-15 of LED_SFP: 0x03 sets the enable bits of ports 65 and 66 and clears
	// their other two kinds.
	hvk01_write(PCIE_FPGA_LDB,
		    fpga_ctl->pci_fpga_dev[PCIE_FPGA_LDB].aslpc_cpld1_offset +
		    0xbd, 1, 0x03);
	memset(fpga_ctl->reset_list, 0, sizeof(fpga_ctl->reset_list));
	mutex_unlock(&update_lock);
}

static int hvk01_stat_probe(struct platform_device *pdev)
{
	int ret;

	ret = hvk01_find_fpgas(&pdev->dev);
	// The SMB FPGA is optional; without it only smb_version fails, with -ENODEV.
	if (!ret && (!fpga_ctl->pci_fpga_dev[PCIE_FPGA_UDB].found ||
		     !fpga_ctl->pci_fpga_dev[PCIE_FPGA_LDB].found)) {
		dev_err(&pdev->dev, "Failed found UDB/LDB FPAG device!!\n");
		ret = -ENODEV;
	}
	if (!ret)
		ret = sysfs_create_group(&pdev->dev.kobj, &fpga_port_stat_group);
	if (ret) {
		hvk01_release_fpgas();
		return ret;
	}
	hvk01_initial_writes();
	/* the port devices live only while the registers behind them do */
	ret = hvk01_ports_register();
	if (ret) {
		sysfs_remove_group(&pdev->dev.kobj, &fpga_port_stat_group);
		hvk01_release_fpgas();
		return ret;
	}
	// Set last, as hvk01_init() reads it to learn whether the whole probe succeeded.
	fpga_ctl->probed = true;
	return 0;
}

/*
 * The port devices go first: removing their files waits for a running
 * EEPROM transfer.  The BARs then go under the lock every access takes.
 */
static int hvk01_stat_remove(struct platform_device *pdev)
{
	hvk01_ports_unregister();
	// Has to come before the lock is taken: it waits for running handlers, and those may
	// themselves be waiting for update_lock.
	sysfs_remove_group(&pdev->dev.kobj, &fpga_port_stat_group);
	mutex_lock(&update_lock);
	hvk01_release_fpgas();
	fpga_ctl->probed = false;
	mutex_unlock(&update_lock);
	return 0;
}

// The platform bus matches by name, so this must equal the name of the device registered in
// hvk01_init().
static struct platform_driver pcie_fpga_port_stat_driver = {
	.probe = hvk01_stat_probe,
	.remove = hvk01_stat_remove,
	.driver = {
		.name = "hvk01",
	},
};

static int __init hvk01_init(void)
{
	int ret;

	fpga_ctl = kzalloc(sizeof(*fpga_ctl), GFP_KERNEL);
	if (!fpga_ctl)
		return -ENOMEM;
	hvk01_build_attrs();

	// The driver goes first so that registering the device below runs probe at once and probed is
	// settled when it is checked.
	ret = platform_driver_register(&pcie_fpga_port_stat_driver);
	if (ret)
		goto out_free;
	fpga_ctl->pdev = platform_device_register_simple("hvk01", -1, NULL, 0);
	if (IS_ERR(fpga_ctl->pdev)) {
		ret = PTR_ERR(fpga_ctl->pdev);
		goto out_driver;
	}
	/* without both port FPGAs the port devices have no registers */
	if (!fpga_ctl->probed) {
		ret = -ENODEV;
		goto out_device;
	}
	return 0;

// The labels fall through and undo the steps in reverse order; fpga_ctl is freed last because
// remove uses it.
out_device:
	platform_device_unregister(fpga_ctl->pdev);
out_driver:
	platform_driver_unregister(&pcie_fpga_port_stat_driver);
out_free:
	kfree(fpga_ctl);
	fpga_ctl = NULL;
	return ret;
}

static void __exit hvk01_exit(void)
{
	// Runs hvk01_stat_remove(), which still needs fpga_ctl, so the memory is freed only after both
	// unregister calls.
	platform_device_unregister(fpga_ctl->pdev);
	platform_driver_unregister(&pcie_fpga_port_stat_driver);
	pr_info("Remove FPGA status driver.\n");
	kfree(fpga_ctl);
	fpga_ctl = NULL;
}

module_init(hvk01_init);
module_exit(hvk01_exit);
MODULE_DESCRIPTION("FPGA Driver");
MODULE_LICENSE("GPL");
