// SPDX-License-Identifier: GPL-2.0
/*
 * PZMF system-status table: the platform description loader maps attribute
 * names to a CPLD register and mask through a staging entry, then each
 * named attribute reads its register.  Built twice: pzmf_k09, the generic
 * module with read-only values masked in place, and pzmf_k08
 * (PZMF_SYSSTATUS_BOARD), a board's names with values shifted down to the
 * field and writable control fields.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/string.h>

#include "pzmf_core.h"

// Lets user space fill a table of named register fields at run time and then reads those fields
// through sysfs files. The files under sysstatus fill one staging entry, and a write to attr_ops
// appends it to the table, so the fields have to be written before attr_ops. A file under
// sysstatus_data looks up its own name in the table, reads the CPLD register found there and
// applies the mask. Until its name has been added, such a file shows 0x0. The board build can also
// write a field back, keeping the neighbouring bits of the register.
#define TAG "PZMF_SYSSTATUS"
#define SYSSTATUS_MAX_ATTRS 32

// Describes one field: the name of the file that shows it, the device and register to read, and
// the mask that picks its bits.
typedef struct {
	char aname[PZMF_NAME_LEN];
	u32 devaddr;
	u32 offset;
	u32 mask;
	u32 len;
} SYSSTATUS_ADDR_ATTR;

typedef struct {
	// Counts the filled table entries and is therefore also the index of the next free one.
	// Entries are only ever added, up to SYSSTATUS_MAX_ATTRS.
	int len;
	SYSSTATUS_ADDR_ATTR sysstatus_addr_attr;
	SYSSTATUS_ADDR_ATTR sysstatus_addr_attrs[SYSSTATUS_MAX_ATTRS];
} SYSSTATUS_DATA;

// Static and so zeroed: unused table entries have an empty name, which sysstatus_find relies on.
static SYSSTATUS_DATA sysstatus_data;
static DEFINE_MUTEX(sysstatus_lock);	/* the table against the staging writes */
static struct kobject *sysstatus_kobj, *sysstatus_data_kobj;

static ssize_t do_attr_operation(struct kobject *kobj,
				 struct kobj_attribute *attr, const char *buf,
				 size_t count)
{
	// The text written does not matter. The write itself is the command to take over the staging
	// entry.
	SYSSTATUS_ADDR_ATTR *staged = &sysstatus_data.sysstatus_addr_attr;
	ssize_t ret = count;

	mutex_lock(&sysstatus_lock);
	// The staging entry is left as it was when the table is full, and the writer gets -ENOSPC.
	if (sysstatus_data.len >= SYSSTATUS_MAX_ATTRS) {
		pzmf_err(TAG, "%s: table full, %s not added\n", __func__,
			 staged->aname);
		ret = -ENOSPC;
	} else {
		// The whole structure is copied, so later staging writes do not reach the table entry.
		sysstatus_data.sysstatus_addr_attrs[sysstatus_data.len++] = *staged;
		pzmf_info(TAG, "%s: Populating the data for %s\n", __func__,
			  staged->aname);
		// Cleared so that a field not written for the next attribute is 0 and not the value of
		// this one.
		memset(staged, 0, sizeof(*staged));
	}
	mutex_unlock(&sysstatus_lock);
	return ret;
}

// Each of these files is tied to one member of the staging entry. The shared show and store
// helpers get the member's address, type and size from here.
static PZMF_DATA_ATTR(attr_name, attr_name, 0644, show_pzmf_data,
		      store_pzmf_data, PZMF_CHAR, PZMF_NAME_LEN,
		      sysstatus_data.sysstatus_addr_attr.aname);
static PZMF_DATA_ATTR(attr_devaddr, attr_devaddr, 0644, show_pzmf_data,
		      store_pzmf_data, PZMF_UINT32, 4,
		      &sysstatus_data.sysstatus_addr_attr.devaddr);
static PZMF_DATA_ATTR(attr_offset, attr_offset, 0644, show_pzmf_data,
		      store_pzmf_data, PZMF_UINT32, 4,
		      &sysstatus_data.sysstatus_addr_attr.offset);
static PZMF_DATA_ATTR(attr_mask, attr_mask, 0644, show_pzmf_data,
		      store_pzmf_data, PZMF_UINT32, 4,
		      &sysstatus_data.sysstatus_addr_attr.mask);
static PZMF_DATA_ATTR(attr_len, attr_len, 0644, show_pzmf_data,
		      store_pzmf_data, PZMF_UINT32, 4,
		      &sysstatus_data.sysstatus_addr_attr.len);
// Write-only, with no data pointer, since it triggers do_attr_operation and holds no value.
static PZMF_DATA_ATTR(attr_ops, attr_ops, 0200, NULL, do_attr_operation,
		      PZMF_CHAR, 8, NULL);

static struct attribute *sysstatus_attrs[] = {
	&attr_name.dev_attr.attr,
	&attr_devaddr.dev_attr.attr,
	&attr_offset.dev_attr.attr,
	&attr_mask.dev_attr.attr,
	&attr_len.dev_attr.attr,
	&attr_ops.dev_attr.attr,
	NULL,
};

static const struct attribute_group sysstatus_attr_group = {
	.attrs = sysstatus_attrs,
};

/* The last table entry of @name, copied; false when there is none. */
static bool sysstatus_find(const char *name, SYSSTATUS_ADDR_ATTR *out)
{
	bool found = false;
	int i;

	mutex_lock(&sysstatus_lock);
	// Scanning past len does no harm, because an empty name matches no file. Going on after a
	// match makes a later entry for the same name replace an earlier one. The result is copied so
	// that callers can do their bus access without holding the lock.
	for (i = 0; i < SYSSTATUS_MAX_ATTRS; i++)
		if (!strcmp(sysstatus_data.sysstatus_addr_attrs[i].aname, name)) {
			*out = sysstatus_data.sysstatus_addr_attrs[i];
			found = true;
		}
	mutex_unlock(&sysstatus_lock);
	return found;
}

#ifdef PZMF_SYSSTATUS_BOARD
/* Position of the lowest set bit among bits 0..7 of @mask; 8 when none. */
static int _mask_shift(u32 mask)
{
	// Mask 0x30 gives 4. Both 0 and 0x100 give 8, as only the low byte of the mask is searched.
	int i;

	for (i = 0; i < 8; i++)
		if (mask & BIT(i))
			return i;
	return 8;
}

static u32 _shift(u32 mask, u8 v)
{
	int s = _mask_shift(mask);

	// With mask 0x30 and an already masked value of 0x20 the result is 2. The test also covers a
	// mask with no bit in the low byte, which gives 0.
	return s < 8 ? v >> s : 0;
}
#endif

static ssize_t show_sysstatus_data(struct kobject *kobj,
				   struct kobj_attribute *attr, char *buf)
{
	SYSSTATUS_ADDR_ATTR e;
	int b;

	// An attribute that was never added to the table reads as zero instead of failing, unlike a
	// store to it.
	if (!sysstatus_find(attr->attr.name, &e)) {
		pzmf_dbg(TAG, "%s is not supported attribute for this client\n",
			 attr->attr.name);
		return sysfs_emit(buf, "0x%x\n", 0);
	}
	b = board_i2c_cpld_read(e.devaddr, e.offset);
	// A negative value is the errno of the bus read and has to leave before the mask is applied to
	// it.
	if (b < 0)
		return b;
#ifdef PZMF_SYSSTATUS_BOARD
	return sysfs_emit(buf, "0x%x\n", _shift(e.mask, (u8)(b & e.mask)));
#else
	// The field stays at its bit position here: a register of 0xa5 with mask 0x30 shows 0x20,
	// where the board build shows 0x2.
	return sysfs_emit(buf, "0x%x\n", b & e.mask);
#endif
}

#ifdef PZMF_SYSSTATUS_BOARD
/*
 * A value as shown, written back into its field: a row whose mask is the
 * whole byte writes it as a unit, any other keeps the register's other bits.
 * The lock makes the read and write of the field one step among stores.
 */
static int sysstatus_write_field(const SYSSTATUS_ADDR_ATTR *e, u8 v)
{
	// One lock for every row, because two rows can name different fields of the same register, and
	// interleaved updates would lose one of them.
	static DEFINE_MUTEX(field_lock);
	u8 mask = e->mask & 0xff;
	int s = _mask_shift(mask), old, ret;

	// Nothing in the register has to be kept, so no read is needed first.
	if (mask == 0xff)
		return board_i2c_cpld_write(e->devaddr, e->offset, v);
	// Refuses a row without usable mask bits and a value that does not fit its field. With mask
	// 0x0c the shift is 2: 3 becomes 0x0c and passes, 4 becomes 0x10 and is refused.
	if (s >= 8 || ((u32)v << s) & ~mask)
		return -EINVAL;
	mutex_lock(&field_lock);
	old = board_i2c_cpld_read(e->devaddr, e->offset);
	// A failed read skips the write, since the other bits are unknown then. With mask 0x0c, an old
	// value of 0xf3 and v of 2, the register gets 0xf3 | 0x08 = 0xfb.
	ret = old < 0 ? old :
	      board_i2c_cpld_write(e->devaddr, e->offset,
				   (old & ~mask) | (v << s));
	mutex_unlock(&field_lock);
	return ret;
}

static ssize_t store_sysstatus_data(struct kobject *kobj,
				    struct kobj_attribute *attr,
				    const char *buf, size_t count)
{
	SYSSTATUS_ADDR_ATTR e;
	int ret;
	u8 v;

	if (!sysstatus_find(attr->attr.name, &e)) {
		pzmf_dbg(TAG, "%s is not supported attribute for this client\n",
			 attr->attr.name);
		return -EINVAL;
	}
	// Base 0 accepts decimal, 0x and octal forms, so 16 and 0x10 are the same. Values above 255
	// are refused.
	if (kstrtou8(buf, 0, &v))
		return -EINVAL;
	ret = sysstatus_write_field(&e, v);
	// Zero alone means success. Other results go back to the writer in place of count.
	if (ret) {
		pzmf_dbg(TAG, "store_sysstatus_data() %s failed, status=%d\n",
			 attr->attr.name, ret);
		return ret;
	}
	return count;
}

#define SS_RO(_n) static struct kobj_attribute _n = __ATTR(_n, 0444, show_sysstatus_data, NULL)
#define SS_RW(_n) static struct kobj_attribute _n = \
	__ATTR(_n, 0644, show_sysstatus_data, store_sysstatus_data)

// The identifier becomes the file name and is what sysstatus_find compares, so the loader has to
// stage exactly the same spelling. A new name also needs a place in sysstatus_data_attrs to
// appear.
SS_RO(board_sku_id); SS_RO(board_hw_id); SS_RO(board_deph_id);
SS_RO(board_build_id);
SS_RO(cpld1_major_ver); SS_RO(cpld1_minor_ver); SS_RO(cpld1_build);
SS_RO(cpld2_major_ver); SS_RO(cpld2_minor_ver); SS_RO(cpld2_build);
SS_RO(cpld3_major_ver); SS_RO(cpld3_minor_ver); SS_RO(cpld3_build);
SS_RO(fpga_major_ver); SS_RO(fpga_minor_ver); SS_RO(fpga_build);
SS_RO(psu_status); SS_RO(system_led_sys_fan); SS_RO(system_led_psu);
SS_RO(system_led_sync_id);
SS_RW(cpld2_i2c_ctrl); SS_RW(cpld3_i2c_ctrl);
SS_RO(cpld_mac_rov);
SS_RW(cpld1_evt_ctrl); SS_RW(cpld2_evt_ctrl); SS_RW(cpld3_evt_ctrl);
SS_RW(fpga_evt_ctrl); SS_RW(cpld_port_led_clr);

static struct attribute *sysstatus_data_attrs[] = {
	&board_sku_id.attr, &board_hw_id.attr, &board_deph_id.attr,
	&board_build_id.attr,
	&cpld1_major_ver.attr, &cpld1_minor_ver.attr, &cpld1_build.attr,
	&cpld2_major_ver.attr, &cpld2_minor_ver.attr, &cpld2_build.attr,
	&cpld3_major_ver.attr, &cpld3_minor_ver.attr, &cpld3_build.attr,
	&fpga_major_ver.attr, &fpga_minor_ver.attr, &fpga_build.attr,
	&psu_status.attr, &system_led_sys_fan.attr, &system_led_psu.attr,
	&system_led_sync_id.attr,
	&cpld2_i2c_ctrl.attr, &cpld3_i2c_ctrl.attr,
	&cpld_mac_rov.attr,
	&cpld1_evt_ctrl.attr, &cpld2_evt_ctrl.attr, &cpld3_evt_ctrl.attr,
	&fpga_evt_ctrl.attr, &cpld_port_led_clr.attr,
	NULL,
};
#else
/* Shown only: a write fails with -EIO. */
#define SS_RO(_n) static struct kobj_attribute _n = __ATTR(_n, 0644, show_sysstatus_data, NULL)

// The generic names show whole registers or masked parts of them, depending on the mask the loader
// gives.
SS_RO(board_info); SS_RO(cpld1_version); SS_RO(cpld2_version);
SS_RO(cpld3_version); SS_RO(power_module_status);
SS_RO(system_reset1); SS_RO(system_reset2); SS_RO(system_reset3);
SS_RO(system_reset4); SS_RO(system_reset5); SS_RO(system_reset6);
SS_RO(system_reset7); SS_RO(system_reset8);
SS_RO(misc1); SS_RO(misc2); SS_RO(misc3);

static struct attribute *sysstatus_data_attrs[] = {
	&board_info.attr, &cpld1_version.attr, &cpld2_version.attr,
	&cpld3_version.attr, &power_module_status.attr,
	&system_reset1.attr, &system_reset2.attr, &system_reset3.attr,
	&system_reset4.attr, &system_reset5.attr, &system_reset6.attr,
	&system_reset7.attr, &system_reset8.attr,
	&misc1.attr, &misc2.attr, &misc3.attr,
	NULL,
};
#endif

static const struct attribute_group sysstatus_data_attr_group = {
	.attrs = sysstatus_data_attrs,
};

static void sysstatus_put(void)
{
	// The child is released before its parent. kobject_put ignores NULL, so this also serves when
	// only the first object was created.
	kobject_put(sysstatus_data_kobj);
	kobject_put(sysstatus_kobj);
	sysstatus_data_kobj = NULL;
	sysstatus_kobj = NULL;
}

static int __init sysstatus_data_init(void)
{
	struct kobject *dev_kobj;
	int ret;

	pzmf_info(TAG, "PZMF SYSSTATUS MODULE.. init\n");
	dev_kobj = get_device_i2c_kobj();
	if (!dev_kobj)
		return -ENOMEM;
	// The parent comes from the core, and only the two objects created here are released by this
	// module.
	sysstatus_kobj = kobject_create_and_add("sysstatus", dev_kobj);
	if (!sysstatus_kobj)
		return -ENOMEM;
	sysstatus_data_kobj = kobject_create_and_add("sysstatus_data",
						     sysstatus_kobj);
	if (!sysstatus_data_kobj) {
		sysstatus_put();
		return -ENOMEM;
	}
	ret = sysfs_create_group(sysstatus_kobj, &sysstatus_attr_group);
	if (ret)
		goto put;
	ret = sysfs_create_group(sysstatus_data_kobj, &sysstatus_data_attr_group);
	if (ret) {
		// Only the first group exists at this point, so it is taken back by hand before the
		// objects are released.
		sysfs_remove_group(sysstatus_kobj, &sysstatus_attr_group);
		goto put;
	}
	return 0;
put:
	sysstatus_put();
	return ret;
}

static void __exit sysstatus_data_exit(void)
{
	pzmf_info(TAG, "PZMF SYSSTATUS  MODULE.. exit\n");
	// Undoes the init in reverse: the files go first, then the objects that carry them.
	sysfs_remove_group(sysstatus_data_kobj, &sysstatus_data_attr_group);
	sysfs_remove_group(sysstatus_kobj, &sysstatus_attr_group);
	sysstatus_put();
	pzmf_info(TAG, "%s: Removed the kobjects for 'SYSSTATUS'\n", __func__);
}

module_init(sysstatus_data_init);
module_exit(sysstatus_data_exit);

MODULE_DESCRIPTION("PZMF system-status table");
MODULE_LICENSE("GPL");
