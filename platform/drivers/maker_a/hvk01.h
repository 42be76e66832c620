/* SPDX-License-Identifier: GPL-2.0 */
/* Shared state of the Q3-64D PCI FPGA driver (hvk01). */
#ifndef HVK01_H
#define HVK01_H

#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/platform_device.h>

#include "cpld_frame.h"

#undef pr_fmt
#define pr_fmt(fmt) "[hvk01_driver]: " fmt

enum fpga_type_t {
	PCIE_FPGA_UDB = 0,
	PCIE_FPGA_LDB = 1,
	PCIE_FPGA_SMB = 2,
	PCIE_FPGA_NUM = 3,
};

enum eeprom_page_type_e {
	EEPROM_LOWER_PAGE = -1,
	EEPROM_UPPER_PAGE = 0,
};

#define HVK01_UDB_PORTS 32
#define HVK01_LDB_PORTS 34
#define HVK01_QSFP_PORTS 64

/* Per-port master registers of the k-th port of an FPGA. */
#define HVK01_I2C_PROFILE(k)	(0x2008 + 0x100 * (k))
#define HVK01_I2C_CONFIG0(k)	(0x2050 + 0x100 * (k))
#define HVK01_I2C_CONFIG1(k)	(0x2054 + 0x100 * (k))
#define HVK01_I2C_STATUS(k)	(0x2060 + 0x100 * (k))
#define HVK01_I2C_RDATA(k)	(0xA000 + 0x200 * (k))
#define HVK01_I2C_WDATA(k)	(0x5000 + 0x200 * (k))
#define HVK01_I2C_WINDOW	128

struct pci_fpga_device_s {
	struct pci_dev *fpga_pdev;
	void __iomem *data_base_addr;
	resource_size_t data_mmio_start;
	resource_size_t data_mmio_len;
	u16 id;
	u32 qsfp_present;
	u32 qsfp_lpmode;
	u32 qsfp_reset;
	u32 sfp_input_data;
	u32 sfp_output_data;
	u16 aslpc_cpld1_offset;
	u16 aslpc_cpld2_offset;
	struct cpld_data regs;	/* BAR 0 through the frame's MMIO back-end */
	bool found;
};

struct hvk01_data {
	struct platform_device *pdev;
	struct pci_dev *pci_dev_addr[PCIE_FPGA_NUM];
	struct pci_fpga_device_s pci_fpga_dev[PCIE_FPGA_NUM];
	unsigned long last_updated;
	bool cache_valid;
	bool probed;
	int reset_list[HVK01_QSFP_PORTS];
};

struct eeprom_bin_private_data {
	int port_num;
	int fpga_type;
	int pageable;
	int sfp_support_a2;
	int i2c_slave_addr;
	int i2c_mgmt_rtc0_profile;
	int i2c_contrl_rtc0_config_0;
	int i2c_contrl_rtc0_config_1;
	int i2c_contrl_rtc0_stats;
	int i2c_rtc_read_data;
	int i2c_rtc_write_data;
	void __iomem *data_base_addr;
};

extern struct hvk01_data *fpga_ctl;
extern struct mutex update_lock;

/* Register access of FPGA @type, update_lock held; -ENODEV if not found. */
int hvk01_read(int type, u32 off, u32 *val);
int hvk01_write(int type, u32 off, unsigned int width, u32 val);

/* Status cache and module presence, update_lock held. */
void fpga_read_port_status_value(void);
int get_port_present_status(int port);

/* Port devices and their eeprom files (hvk01_eeprom.c). */
void hvk01_eeprom_set_base(int type, void __iomem *base);
int hvk01_ports_register(void);
void hvk01_ports_unregister(void);

#endif /* HVK01_H */
