// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k11: sysfs front of the FPGA description.  The platform description
 * loader writes the FPGA's PCI identity and layout into "fpgapci", then
 * "fpgapci_init" to hand the description to the FPGA PCI core.
 */
#include <linux/module.h>
#include <linux/string.h>

#include "pzmf_core.h"

// Creates the sysfs directory "fpgapci", whose files all work on one static record. The numeric
// files go through the shared show_pzmf_data and store_pzmf_data handlers, each bound to its own
// member. Writing the command to dev_ops passes the record to pzmf_fpgapci_register, so the
// members have to be filled in before that; one not written goes over as zero.
#define TAG "PZMF_FPGAPCI"

static FPGA_OPS_DATA tmp_pzmf_fpga_ops_data;
static struct kobject *fpgapci_kobj;

static ssize_t dev_operation(struct kobject *kobj, struct kobj_attribute *attr,
			     const char *buf, size_t count)
{
	FPGA_OPS_DATA *d = &tmp_pzmf_fpga_ops_data;

	// Only the first 12 characters are compared, so the newline from echo does no harm.
	if (!strncmp(buf, "fpgapci_init", 12)) {
		pzmf_info(TAG, "%s: pzmf_fpga_ops_data vendor_id=0x%x device_id=0x%x virt_bus=0x%x:%d  data_base_offset=0x%x data_size=0x%x i2c_ch_base_offset=0x%x i2c_ch_size=0x%x virt_i2c_ch=%d",
			  __func__, d->vendor_id, d->device_id, d->virt_bus,
			  d->virt_bus, d->data_base_offset, d->data_size,
			  d->i2c_ch_base_offset, d->i2c_ch_size, d->virt_i2c_ch);
		pzmf_fpgapci_register(d);
	} else {
		pzmf_err(TAG, "PZMF_ERROR %s: Invalid value for dev_ops %s\n",
			 __func__, buf);
	}
	return count;
}

/* The record read as text, bounded by its size. */
static ssize_t dev_ops_show(struct kobject *kobj, struct kobj_attribute *attr,
			    char *buf)
{
	// The text ends at the record's first zero byte, so a record that starts with one shows as an
	// empty line.
	const char *t = (const char *)&tmp_pzmf_fpga_ops_data;

	return sysfs_emit(buf, "%.*s\n",
			  (int)strnlen(t, sizeof(tmp_pzmf_fpga_ops_data)), t);
}

// The one name serves as both the attribute variable and the record member. A new field therefore
// needs a 32-bit member of that name in FPGA_OPS_DATA and an entry in fpgapci_attrs.
#define FPGA_FIELD(_n) \
	static struct pzmf_data_attribute _n = PZMF_DATA_ATTR_INIT(_n, 0644, \
		show_pzmf_data, store_pzmf_data, PZMF_UINT32, sizeof(u32), \
		&tmp_pzmf_fpga_ops_data._n)

FPGA_FIELD(vendor_id);
FPGA_FIELD(device_id);
FPGA_FIELD(virt_bus);
FPGA_FIELD(data_base_offset);
FPGA_FIELD(data_size);
FPGA_FIELD(i2c_ch_base_offset);
FPGA_FIELD(i2c_ch_size);
FPGA_FIELD(virt_i2c_ch);
// Has handlers of its own because a write here is a command, not data to store in the record.
static PZMF_DATA_ATTR(dev_ops, dev_ops, 0644, dev_ops_show, dev_operation,
		      PZMF_CHAR, PZMF_NAME_LEN, &tmp_pzmf_fpga_ops_data);

static struct attribute *fpgapci_attrs[] = {
	&vendor_id.dev_attr.attr, &device_id.dev_attr.attr,
	&virt_bus.dev_attr.attr, &data_base_offset.dev_attr.attr,
	&data_size.dev_attr.attr, &i2c_ch_base_offset.dev_attr.attr,
	&i2c_ch_size.dev_attr.attr, &virt_i2c_ch.dev_attr.attr,
	&dev_ops.dev_attr.attr, NULL,
};

static const struct attribute_group fpgapci_attr_group = {
	.attrs = fpgapci_attrs,
};

static int __init pzmf_fpga_data_init(void)
{
	struct kobject *dev_kobj;
	int ret;

	pzmf_info(TAG, "%s ..\n", __func__);
	dev_kobj = get_device_i2c_kobj();
	if (!dev_kobj) {
		pzmf_err(TAG, "%s get_device_i2c_kobj failed ..\n", __func__);
		return -ENOMEM;
	}
	fpgapci_kobj = kobject_create_and_add("fpgapci", dev_kobj);
	if (!fpgapci_kobj) {
		pzmf_err(TAG, "%s create fpgapci kobj failed ..\n", __func__);
		return -ENOMEM;
	}
	ret = sysfs_create_group(fpgapci_kobj, &fpgapci_attr_group);
	if (ret) {
		pzmf_err(TAG, "%s create fpga sysfs attributes failed ..\n",
			 __func__);
		// Drops the reference taken at creation, which also removes the directory; the kobject
		// must not be freed directly.
		kobject_put(fpgapci_kobj);
		return ret;
	}
	return 0;
}

static void __exit pzmf_fpga_data_exit(void)
{
	pzmf_info(TAG, "%s ..\n", __func__);
	// The files go before the kobject reference, because removing the group still needs the
	// directory.
	sysfs_remove_group(fpgapci_kobj, &fpgapci_attr_group);
	kobject_put(fpgapci_kobj);
}

module_init(pzmf_fpga_data_init);
module_exit(pzmf_fpga_data_exit);

MODULE_DESCRIPTION("PZMF FPGA description");
MODULE_LICENSE("GPL");
