// SPDX-License-Identifier: GPL-2.0
/*
 * hvk01 port devices: one per front-panel port, each with an eeprom file
 * that reads and writes the pluggable module through the port's I2C
 * master in the FPGA, in the linear page addressing of the sfpee driver.
 * Ports 1-64 are QSFP (0x50, pages from offset 256); ports 65 and 66 are
 * SFP (0x50, then 0x51 from offset 256, its pages from offset 512).
 */
#include <linux/delay.h>
#include <linux/kernel.h>
#include <linux/rtc.h>
#include <linux/slab.h>
#include <linux/timekeeping.h>

#include "hvk01.h"
#include "regmaster.h"

// Byte of the lower half that selects which page appears at device offsets 128-255.
#define PAGE_SELECT	127
#define EE_LOW		256		/* lower half and page 0 */
// Pages 1-255 follow the first 256 bytes, which makes 32896 bytes.
#define EE_QSFP_PAGED	(256 + 255 * 128)
#define EE_SFP_A2	512
// The first 512 bytes already include page 0 of the second address, so pages 1-255 are added:
// 33152 bytes.
#define EE_SFP_PAGED	(512 + 255 * 128)
#define I2C_DONE	1

enum port_sysfs_attributes {
	PORT_SYSFS_NAME_ID = 1,
	PORT_SYSFS_PORT_NAME_ID = 2,
	PORT_SYSFS_DEV_CLASS_ID = 3,
};

struct pcie_fpga_dev_platform_data {
	// Counts from 1 within its own FPGA, unlike port_num in eeprom_bin_private_data, which is the
	// front-panel number. LDB port 1 is front-panel port 33.
	int port_num;
	char name[10];
	char dev_name[10];
	int dev_class;
	int fpga_type;
	// Lives here because sysfs keeps a pointer to it for as long as the file exists.
	struct bin_attribute eeprom_bin;
};

static struct eeprom_bin_private_data
	pcie_udb_eeprom_bin_private_data[HVK01_UDB_PORTS];
static struct eeprom_bin_private_data
	pcie_ldb_eeprom_bin_private_data[HVK01_LDB_PORTS];
static struct pcie_fpga_dev_platform_data
	pcie_udb_dev_platform_data[HVK01_UDB_PORTS];
static struct pcie_fpga_dev_platform_data
	pcie_ldb_dev_platform_data[HVK01_LDB_PORTS];
static struct platform_device pcie_udb_qsfp_device[HVK01_UDB_PORTS];
static struct platform_device pcie_ldb_qsfp_device[HVK01_LDB_PORTS];

/* Wall-clock stamp of the transfer error messages; update_lock held. */
static char hvk01_date[40];

static const char *hvk01_stamp(void)
{
	struct timespec64 ts;
	struct rtc_time tm;

	// The result sits in one shared buffer and is overwritten by the next call. The time is UTC;
	// tm_year counts from 1900 and tm_mon from 0, and nanoseconds are cut to microseconds.
	ktime_get_real_ts64(&ts);
	rtc_time64_to_tm(ts.tv_sec, &tm);
	snprintf(hvk01_date, sizeof(hvk01_date),
		 "[%04d/%02d/%02d-%02d:%02d:%02d.%06ld]", tm.tm_year + 1900,
		 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
		 ts.tv_nsec / 1000);
	return hvk01_date;
}

void hvk01_eeprom_set_base(int type, void __iomem *base)
{
	// Any type other than UDB selects the LDB table, so call this only for these two. The base
	// survives hvk01_ports_init, and while it is NULL ee_begin refuses every access with -ENODEV.
	struct eeprom_bin_private_data *t = type == PCIE_FPGA_UDB ?
		pcie_udb_eeprom_bin_private_data :
		pcie_ldb_eeprom_bin_private_data;
	int n = type == PCIE_FPGA_UDB ? HVK01_UDB_PORTS : HVK01_LDB_PORTS;
	int i;

	for (i = 0; i < n; i++)
		t[i].data_base_addr = base;
}

/* --- the port's I2C master --------------------------------------------- */

/* At most 502 readings 50-100 us apart, then 1 ms before the next step. */
static const struct regmaster_wait hvk01_i2c_wait = {
	.mask = ~0u,
	.until_set = true,
	.tries = 502,
	.step_us = 50,
	.settle_us = 1000,
};

static void port_master(struct eeprom_bin_private_data *pd,
			struct regmaster *m)
{
	m->regs = &fpga_ctl->pci_fpga_dev[pd->fpga_type].regs;
	// Zero because the offsets kept in the private data already include the port's stride: CONFIG0
	// of k = 2 is 0x2050 + 0x200 = 0x2250.
	m->base = 0;
	m->lock = &update_lock;
}

/* Clears the 32 words of a data window. */
static int clear_window(struct regmaster *m, u32 win)
{
	unsigned int i;
	int ret;

	// The window is 128 bytes, cleared as 32 words, so the offset advances by 4.
	for (i = 0; i < HVK01_I2C_WINDOW / 4; i++) {
		ret = regmaster_write(m, win + 4 * i, 0);
		if (ret)
			return ret;
	}
	return 0;
}

/*
 * Starts a transfer and waits for it: 0 when the master reports done, the
 * master's status when it reports anything else, -EAGAIN when it never
 * answers, or the register access's errno.
 */
static int fpga_i2c_run(struct eeprom_bin_private_data *pd,
			struct regmaster *m, u32 config0, u32 config1)
{
	// Copied because the status register differs from port to port while the template is shared
	// and const.
	struct regmaster_wait w = hvk01_i2c_wait;
	u32 status;
	int ret;

	// The steps form a chain in which a failed write skips the rest, so the wait begins only after
	// all three writes have succeeded.
	ret = regmaster_write(m, pd->i2c_contrl_rtc0_stats, 3);
	if (!ret)
		ret = regmaster_write(m, pd->i2c_contrl_rtc0_config_0, config0);
	if (!ret)
		ret = regmaster_write(m, pd->i2c_contrl_rtc0_config_1, config1);
	if (ret)
		return ret;
	w.reg = pd->i2c_contrl_rtc0_stats;
	ret = regmaster_poll(m, &w, &status);
	if (ret == -ETIMEDOUT)
		return -EAGAIN;
	if (ret)
		return ret;
	// A master status is usually a positive number, so callers must test for nonzero, not for a
	// negative value.
	return status == I2C_DONE ? 0 : status;
}

/* Reads 128 bytes of @addr: the lower or the upper half. */
static int fpga_i2c_ready_to_read(struct eeprom_bin_private_data *pd,
				  int page_type, int addr, u8 *buf)
{
	struct regmaster m;
	unsigned int i;
	u32 v;
	int ret;

	// Caller holds update_lock, and buf must have room for 128 bytes. On failure buf may be partly
	// filled.
	port_master(pd, &m);
	ret = regmaster_write(&m, pd->i2c_mgmt_rtc0_profile, 1);
	// Cleared first so that bytes of an earlier transfer do not remain in the window.
	if (!ret)
		ret = clear_window(&m, pd->i2c_rtc_read_data);
	// Address 0x50 gives config0 0x10005080. The low bits of config1 are the start offset, as in
	// fpga_i2c_set_data: 0 for the lower half, 0x80 for the upper.
	if (!ret)
		ret = fpga_i2c_run(pd, &m, (addr << 8) | 0x10000080,
				   page_type == EEPROM_LOWER_PAGE ? 0x80000000 :
								    0x80000080);
	if (ret)
		return ret;
	/* fpga_i2c_read_data: least significant byte first */
	for (i = 0; i < HVK01_I2C_WINDOW / 4; i++) {
		ret = regmaster_read(&m, pd->i2c_rtc_read_data + 4 * i, &v);
		if (ret)
			return ret;
		// The u8 assignment keeps the low eight bits: the word 0x44332211 becomes 0x11, 0x22,
		// 0x33, 0x44.
		buf[4 * i] = v;
		buf[4 * i + 1] = v >> 8;
		buf[4 * i + 2] = v >> 16;
		buf[4 * i + 3] = v >> 24;
	}
	return 0;
}

/* Writes one byte at @offset (0-255) of @addr. */
static int fpga_i2c_set_data(struct eeprom_bin_private_data *pd, int offset,
			     u8 byte, int addr)
{
	struct regmaster m;
	int ret;

	port_master(pd, &m);
	ret = regmaster_write(&m, pd->i2c_mgmt_rtc0_profile, 1);
	if (!ret)
		ret = clear_window(&m, pd->i2c_rtc_write_data);
	// The byte is sign-extended to the full word, so 0x80 goes out as 0xffffff80; the data itself
	// is in the low eight bits.
	if (!ret)
		ret = regmaster_write(&m, pd->i2c_rtc_write_data,
				      (u32)(s32)(s8)byte);
	// Selecting a page at address 0x50 gives config0 0x5001 and config1 0x8000007f.
	if (!ret)
		ret = fpga_i2c_run(pd, &m, (addr << 8) | 1, 0x80000000 | offset);
	return ret;
}

/* --- linear addressing -------------------------------------------------- */

/*
 * Where block @b (128 bytes) of a port's file lives: device address, the
 * half, and the page to select first (-1: none).
 */
struct ee_place {
	int addr;
	int half;
	int page;
};

static bool is_sfp(const struct eeprom_bin_private_data *pd)
{
	return pd->port_num > HVK01_QSFP_PORTS;
}

static void ee_locate(const struct eeprom_bin_private_data *pd, int b,
		      struct ee_place *p)
{
	// SFP files have two more blocks before page 0 of the paged device, so their page numbers
	// start two blocks later.
	int first = is_sfp(pd) ? 2 : 0;

	p->addr = pd->i2c_slave_addr;
	p->half = b % 2 ? EEPROM_UPPER_PAGE : EEPROM_LOWER_PAGE;
	p->page = -1;
	// Blocks 0 and 1 are the two halves of the first device and need no page selection. This
	// relies on page 0 being selected between calls.
	if (b < 2)
		return;
	if (is_sfp(pd)) {
		// From offset 256 on, an SFP file continues at the second address, 0x51. Block 2 is that
		// device's lower half, which is the same on every page.
		p->addr = pd->i2c_slave_addr + 1;
		if (b == 2)
			return;
	}
	p->half = EEPROM_UPPER_PAGE;
	// QSFP offset 300 is block 2, so page 2 - 0 - 1 = 1. SFP offset 600 is block 4, so page 4 - 2
	// - 1 = 1 at 0x51, and SFP block 3 is page 0.
	p->page = b - first - 1;
}

static void ee_error(const struct eeprom_bin_private_data *pd, int err,
		     bool write)
{
	// Caller holds update_lock, which guards the buffer behind hvk01_stamp. Failed reads are
	// logged at debug level only, failed writes as errors.
	if (write)
		pr_err("%s ERROR(%d): Port%d pcie set failed!! \n", hvk01_stamp(),
		       err, pd->port_num);
	else
		pr_debug("%s ERROR(%d): Port%d pcie get done status failed!!! \n",
			 hvk01_stamp(), err, pd->port_num);
}

/* Takes update_lock for a transfer of a plugged module, or -ENODEV. */
static int ee_begin(struct eeprom_bin_private_data *pd)
{
	// On success the lock stays held and the caller must release it; on -ENODEV it has already
	// been released.
	mutex_lock(&update_lock);
	if (!pd->data_base_addr || get_port_present_status(pd->port_num) <= 0) {
		mutex_unlock(&update_lock);
		return -ENODEV;
	}
	return 0;
}

static ssize_t sfp_bin_read(struct file *filp, struct kobject *kobj,
			    struct bin_attribute *attr, char *buf, loff_t off,
			    size_t count)
{
	struct eeprom_bin_private_data *pd = attr->private;
	// Zero means that page 0 is in place and nothing has to be restored at the end.
	int selected = 0, sel_addr = pd->i2c_slave_addr;
	u8 block[HVK01_I2C_WINDOW];
	ssize_t done = 0;
	int ret = 0;

	if (!count)
		return 0;
	ret = ee_begin(pd);
	if (ret)
		return ret;
	while (count) {
		// Offset 300 gives block 2 and position 44, so this round copies at most 128 - 44 = 84
		// bytes. Later rounds start at position 0.
		int b = off / HVK01_I2C_WINDOW, in = off % HVK01_I2C_WINDOW;
		size_t n = min_t(size_t, HVK01_I2C_WINDOW - in, count);
		struct ee_place p;

		ee_locate(pd, b, &p);
		// The page must be selected before the half is read, since the upper half shows whichever
		// page was selected last.
		if (p.page >= 0) {
			ret = fpga_i2c_set_data(pd, PAGE_SELECT, p.page, p.addr);
			if (ret)
				break;
			selected = p.page;
			sel_addr = p.addr;
		}
		// A whole half is fetched even for a single byte, hence the local buffer.
		ret = fpga_i2c_ready_to_read(pd, p.half, p.addr, block);
		if (ret)
			break;
		memcpy(buf + done, block + in, n);
		done += n;
		off += n;
		count -= n;
	}
	// The cause goes to the debug log, and the caller sees -EBUSY whatever it was, unless some
	// bytes were already copied; then their count is returned.
	if (ret) {
		ee_error(pd, ret, false);
		ret = -EBUSY;
	}
	// Page 0 is put back because block 1 is read without a page selection. This also runs after a
	// failed block, and an error here makes the whole call return -EBUSY.
	if (selected && pd->pageable) {
		int r = fpga_i2c_set_data(pd, PAGE_SELECT, 0, sel_addr);

		if (r) {
			ee_error(pd, r, false);
			mutex_unlock(&update_lock);
			return -EBUSY;
		}
	}
	mutex_unlock(&update_lock);
	return done ? done : ret;
}

/* One byte at file offset @off, with its page selected and restored. */
static int ee_write_byte(struct eeprom_bin_private_data *pd, loff_t off,
			 u8 byte)
{
	int b = off / HVK01_I2C_WINDOW, in = off % HVK01_I2C_WINDOW;
	struct ee_place p;
	int ret;

	ee_locate(pd, b, &p);
	// Unpaged bytes keep their device offset: file offset 200 is block 1, position 72, so 72 + 128
	// = 200. SFP offset 300 is block 2, position 44, written to offset 44 of 0x51.
	if (p.page < 0)
		return fpga_i2c_set_data(pd, in + (p.half == EEPROM_UPPER_PAGE ?
						   HVK01_I2C_WINDOW : 0),
					 byte, p.addr);
	// QSFP offset 300 selects page 1 and writes device offset 44 + 128 = 172. A paged byte thus
	// costs three transfers.
	ret = fpga_i2c_set_data(pd, PAGE_SELECT, p.page, p.addr);
	if (!ret)
		ret = fpga_i2c_set_data(pd, in + HVK01_I2C_WINDOW, byte, p.addr);
	if (!ret)
		ret = fpga_i2c_set_data(pd, PAGE_SELECT, 0, p.addr);
	return ret;
}

/* Byte by byte: the bytes written, or the first error. */
static ssize_t sfp_bin_write(struct file *filp, struct kobject *kobj,
			     struct bin_attribute *attr, char *buf, loff_t off,
			     size_t count)
{
	struct eeprom_bin_private_data *pd = attr->private;
	ssize_t done = 0;
	int ret = 0;

	if (!count)
		return 0;
	ret = ee_begin(pd);
	if (ret)
		return ret;
	// The lock is held over the whole loop, so no other access can change the page between two
	// bytes.
	for (; done < count; done++) {
		ret = ee_write_byte(pd, off + done, buf[done]);
		if (ret) {
			ee_error(pd, ret, true);
			ret = -EBUSY;
			break;
		}
	}
	mutex_unlock(&update_lock);
	// If an error follows some good bytes, their count is returned and the caller can resume at
	// the byte that failed.
	return done ? done : ret;
}

/* --- port devices ------------------------------------------------------ */

static struct pcie_fpga_dev_platform_data *port_pdata(struct device *dev)
{
	return dev_get_platdata(dev);
}

static ssize_t port_show(struct device *dev, struct device_attribute *da,
			 char *buf)
{
	struct pcie_fpga_dev_platform_data *pdata = port_pdata(dev);
	ssize_t len;

	mutex_lock(&update_lock);
	// The attribute's index selects the text; the lock keeps dev_class consistent with port_store.
	switch (to_sensor_dev_attr(da)->index) {
	case PORT_SYSFS_NAME_ID:
		len = sprintf(buf, "%s\n", pdata->dev_name);
		break;
	case PORT_SYSFS_PORT_NAME_ID:
		len = sprintf(buf, "%s\n", pdata->name);
		break;
	case PORT_SYSFS_DEV_CLASS_ID:
		len = sprintf(buf, "%d\n", pdata->dev_class);
		break;
	default:
		len = -EINVAL;
		break;
	}
	mutex_unlock(&update_lock);
	return len;
}

static ssize_t port_store(struct device *dev, struct device_attribute *da,
			  const char *buf, size_t count)
{
	struct pcie_fpga_dev_platform_data *pdata = port_pdata(dev);
	int v, ret;

	if (to_sensor_dev_attr(da)->index != PORT_SYSFS_DEV_CLASS_ID)
		return -EINVAL;
	ret = kstrtoint(buf, 10, &v);
	if (ret)
		return ret;
	mutex_lock(&update_lock);
	// The value is only kept and shown again. Addressing goes by the port number in is_sfp, so a
	// new class does not change how the module is accessed.
	pdata->dev_class = v;
	mutex_unlock(&update_lock);
	return count;
}

static SENSOR_DEVICE_ATTR(name, 0444, port_show, NULL, PORT_SYSFS_NAME_ID);
static SENSOR_DEVICE_ATTR(port_name, 0444, port_show, NULL,
			  PORT_SYSFS_PORT_NAME_ID);
static SENSOR_DEVICE_ATTR(dev_class, 0644, port_show, port_store,
			  PORT_SYSFS_DEV_CLASS_ID);

static struct attribute *fpga_eeprom_attributes[] = {
	&sensor_dev_attr_name.dev_attr.attr,
	&sensor_dev_attr_port_name.dev_attr.attr,
	&sensor_dev_attr_dev_class.dev_attr.attr,
	NULL
};

static const struct attribute_group fpga_eeprom_group = {
	.attrs = fpga_eeprom_attributes,
};

/* Size of the eeprom file by what is plugged now; update_lock held. */
static size_t ee_size(struct eeprom_bin_private_data *pd)
{
	u8 low[HVK01_I2C_WINDOW];
	bool flat;

	// Both flags are cleared first, so an empty port or a failed read leaves them 0 and gives the
	// 256-byte file.
	pd->pageable = 0;
	pd->sfp_support_a2 = 0;
	if (get_port_present_status(pd->port_num) <= 0 ||
	    fpga_i2c_ready_to_read(pd, EEPROM_LOWER_PAGE, pd->i2c_slave_addr,
				   low))
		return EE_LOW;
	if (!is_sfp(pd)) {
		// The flag's position depends on the identifier in byte 0. With another identifier than
		// 0x18, low[2] = 0x04 means flat and 256 bytes, while 0x00 means paged and 32896 bytes.
		flat = low[2] & (low[0] == 0x18 ? BIT(7) : BIT(2));
		pd->pageable = !flat;
		return flat ? EE_LOW : EE_QSFP_PAGED;
	}
	// The double negation reduces the masked bit to 0 or 1.
	pd->pageable = !!(low[64] & BIT(4));
	pd->sfp_support_a2 = !!(low[92] & BIT(6));
	// Without the second address there is nothing past offset 256, whatever the paging flag says.
	if (!pd->sfp_support_a2)
		return EE_LOW;
	return pd->pageable ? EE_SFP_PAGED : EE_SFP_A2;
}

static int hvk01_sfp_probe(struct platform_device *pdev)
{
	struct pcie_fpga_dev_platform_data *pdata = port_pdata(&pdev->dev);
	struct eeprom_bin_private_data *pd;
	struct bin_attribute *bin;
	int ret;

	if (!pdata) {
		dev_err(&pdev->dev, "kzalloc failed\n");
		return -ENOMEM;
	}
	// The tables are indexed by the port number within the FPGA, while the name below uses the
	// front-panel number: LDB port 1 uses entry 0 and is named port33.
	pd = pdata->fpga_type == PCIE_FPGA_UDB ?
		&pcie_udb_eeprom_bin_private_data[pdata->port_num - 1] :
		&pcie_ldb_eeprom_bin_private_data[pdata->port_num - 1];
	snprintf(pdata->name, sizeof(pdata->name), "port%d", pd->port_num);
	ret = sysfs_create_group(&pdev->dev.kobj, &fpga_eeprom_group);
	if (ret) {
		dev_err(&pdev->dev, "sysfs_create_group failed\n");
		return ret;
	}
	bin = &pdata->eeprom_bin;
	sysfs_bin_attr_init(bin);
	bin->attr.name = "eeprom";
	bin->attr.mode = 0644;
	bin->read = sfp_bin_read;
	bin->write = sfp_bin_write;
	bin->private = pd;
	// ee_size runs transfers on the port's master and therefore needs the lock. It must come
	// before the file is created, because sysfs takes the size at that moment.
	mutex_lock(&update_lock);
	bin->size = ee_size(pd);
	mutex_unlock(&update_lock);
	ret = sysfs_create_bin_file(&pdev->dev.kobj, bin);
	if (ret) {
		dev_err(&pdev->dev, "sfp_sysfs_eeprom_init failed\n");
		sysfs_remove_group(&pdev->dev.kobj, &fpga_eeprom_group);
		return ret;
	}
	return 0;
}

static int hvk01_sfp_remove(struct platform_device *pdev)
{
	struct pcie_fpga_dev_platform_data *pdata = port_pdata(&pdev->dev);

	// The files are removed in reverse order of creation. Removal waits for running reads and
	// writes, which take update_lock, so the caller must not hold it.
	sysfs_remove_bin_file(&pdev->dev.kobj, &pdata->eeprom_bin);
	sysfs_remove_group(&pdev->dev.kobj, &fpga_eeprom_group);
	return 0;
}

static struct platform_driver pcie_udb_fpga_driver = {
	.probe = hvk01_sfp_probe,
	.remove = hvk01_sfp_remove,
	.driver = { .name = "pcie_udb_fpga_device" },
};

static struct platform_driver pcie_ldb_fpga_driver = {
	.probe = hvk01_sfp_probe,
	.remove = hvk01_sfp_remove,
	.driver = { .name = "pcie_ldb_fpga_device" },
};

// Empty because the devices are static and there is nothing to free; the driver core warns when a
// device has no release function.
static void hvk01_port_release(struct device *dev)
{
}

/* Fills the static tables of the FPGA @type's ports. */
static void hvk01_ports_init(int type)
{
	bool udb = type == PCIE_FPGA_UDB;
	int n = udb ? HVK01_UDB_PORTS : HVK01_LDB_PORTS, k;

	for (k = 0; k < n; k++) {
		struct eeprom_bin_private_data *pd = udb ?
			&pcie_udb_eeprom_bin_private_data[k] :
			&pcie_ldb_eeprom_bin_private_data[k];
		struct pcie_fpga_dev_platform_data *pdata = udb ?
			&pcie_udb_dev_platform_data[k] :
			&pcie_ldb_dev_platform_data[k];
		struct platform_device *dev = udb ? &pcie_udb_qsfp_device[k] :
						    &pcie_ldb_qsfp_device[k];
		// Saved across the memset because hvk01_eeprom_set_base may have filled it in before
		// registration.
		void __iomem *base = pd->data_base_addr;

		memset(pd, 0, sizeof(*pd));
		// UDB ports become 1-32 and LDB ports 33-66, so the LDB entries k = 32 and k = 33 are the
		// SFP ports 65 and 66.
		pd->port_num = k + 1 + (udb ? 0 : HVK01_UDB_PORTS);
		pd->fpga_type = type;
		pd->i2c_slave_addr = 0x50;
		pd->i2c_mgmt_rtc0_profile = HVK01_I2C_PROFILE(k);
		pd->i2c_contrl_rtc0_config_0 = HVK01_I2C_CONFIG0(k);
		pd->i2c_contrl_rtc0_config_1 = HVK01_I2C_CONFIG1(k);
		pd->i2c_contrl_rtc0_stats = HVK01_I2C_STATUS(k);
		pd->i2c_rtc_read_data = HVK01_I2C_RDATA(k);
		pd->i2c_rtc_write_data = HVK01_I2C_WDATA(k);
		pd->data_base_addr = base;

		memset(pdata, 0, sizeof(*pdata));
		pdata->port_num = k + 1;
		pdata->fpga_type = type;
		pdata->dev_class = pd->port_num > HVK01_QSFP_PORTS ? 2 : 1;
		strscpy(pdata->dev_name, pdata->dev_class == 2 ? "sfpee2" :
			"sfpee1", sizeof(pdata->dev_name));

		// A device structure has to start zeroed each time it is registered, also after an earlier
		// unregistration.
		memset(dev, 0, sizeof(*dev));
		dev->name = udb ? "pcie_udb_fpga_device" :
				  "pcie_ldb_fpga_device";
		dev->id = k;
		dev->dev.platform_data = pdata;
		dev->dev.release = hvk01_port_release;
	}
}

static void hvk01_ports_drop(struct platform_driver *drv,
			     struct platform_device *devs, int n)
{
	// Here n is the number of registered devices. They go in reverse order, so n = 3 unregisters
	// 2, 1, 0, and n = 0 leaves only the driver to remove.
	while (n--)
		platform_device_unregister(&devs[n]);
	platform_driver_unregister(drv);
}

/* Registers @drv and its @n devices; on failure nothing is left. */
static int hvk01_ports_add(int type, struct platform_driver *drv,
			   struct platform_device *devs, int n)
{
	bool udb = type == PCIE_FPGA_UDB;
	int i, ret;

	// The tables must be filled before any device is registered, because hvk01_sfp_probe reads its
	// port data from them.
	hvk01_ports_init(type);
	ret = platform_driver_register(drv);
	if (ret) {
		pr_err("%s", udb ? "Fail to register udb_fpga driver\n" :
				   "Fail to register ldb_fpga driver.\n");
		return ret;
	}
	// The driver is already present, so registering a device can probe it at once. A probe failure
	// is not reported here; only a failed registration is.
	for (i = 0; i < n; i++) {
		ret = platform_device_register(&devs[i]);
		if (ret) {
			if (udb)
				pr_err("Fail to register (UDB)port%d device.\n",
				       i + 1);
			else
				pr_err("Fail to register (LDB)port%d device.\n",
				       HVK01_UDB_PORTS + 1 + i);
			// Passing i removes the devices 0 to i - 1 and leaves out the one that failed.
			hvk01_ports_drop(drv, devs, i);
			return ret;
		}
	}
	pr_info("%s", udb ? "Init UDB_FPGA driver and device.\n" :
			    "Init LDB_FPGA driver and device.\n");
	return 0;
}

int hvk01_ports_register(void)
{
	int ret;

	// The caller must not hold update_lock, since each port's probe takes it to size the eeprom
	// file.
	ret = hvk01_ports_add(PCIE_FPGA_UDB, &pcie_udb_fpga_driver,
			      pcie_udb_qsfp_device, HVK01_UDB_PORTS);
	if (ret)
		return ret;
	ret = hvk01_ports_add(PCIE_FPGA_LDB, &pcie_ldb_fpga_driver,
			      pcie_ldb_qsfp_device, HVK01_LDB_PORTS);
	// hvk01_ports_add has already cleaned up the LDB side, so only the UDB ports are left to undo.
	if (ret)
		hvk01_ports_drop(&pcie_udb_fpga_driver, pcie_udb_qsfp_device,
				 HVK01_UDB_PORTS);
	return ret;
}

void hvk01_ports_unregister(void)
{
	// LDB goes first, the reverse of registration. Both sets must have been registered before this
	// is called.
	hvk01_ports_drop(&pcie_ldb_fpga_driver, pcie_ldb_qsfp_device,
			 HVK01_LDB_PORTS);
	pr_info("Remove LDB_FPGA driver and device.\n");
	hvk01_ports_drop(&pcie_udb_fpga_driver, pcie_udb_qsfp_device,
			 HVK01_UDB_PORTS);
	pr_info("Remove UDB_FPGA driver and device.\n");
}
