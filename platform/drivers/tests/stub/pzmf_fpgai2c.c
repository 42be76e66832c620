// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_fpgai2c_module: test stand-in of the PZMF core's FPGA-over-I2C
 * module: the record of the register its attributes selected.  Never part
 * of a deliverable.
 *
 * debugfs (pzmf_fpgai2c/reg_addr): the selected register (hex), set under
 * the record's lock.
 */
#include <linux/debugfs.h>
#include <linux/module.h>

#include "pzmf_core.h"

PZMF_FPGAI2C_DATA pzmf_fpgai2c_data;
EXPORT_SYMBOL(pzmf_fpgai2c_data);

static struct dentry *pzfi_dir;

static int pzfi_get(void *data, u64 *val)
{
	mutex_lock(&pzmf_fpgai2c_data.fpga_lock);
	*val = pzmf_fpgai2c_data.reg_addr;
	mutex_unlock(&pzmf_fpgai2c_data.fpga_lock);
	return 0;
}

static int pzfi_set(void *data, u64 val)
{
	mutex_lock(&pzmf_fpgai2c_data.fpga_lock);
	pzmf_fpgai2c_data.reg_addr = val;
	mutex_unlock(&pzmf_fpgai2c_data.fpga_lock);
	return 0;
}

DEFINE_DEBUGFS_ATTRIBUTE(pzfi_fops, pzfi_get, pzfi_set, "0x%llx\n");

static int __init pzfi_init(void)
{
	mutex_init(&pzmf_fpgai2c_data.fpga_lock);
	pzfi_dir = debugfs_create_dir("pzmf_fpgai2c", NULL);
	debugfs_create_file_unsafe("reg_addr", 0600, pzfi_dir, NULL, &pzfi_fops);
	return 0;
}

static void __exit pzfi_exit(void)
{
	debugfs_remove_recursive(pzfi_dir);
}

module_init(pzfi_init);
module_exit(pzfi_exit);

MODULE_DESCRIPTION("Test stand-in of the PZMF core FPGA-over-I2C module");
MODULE_LICENSE("GPL");
