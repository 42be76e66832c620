/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Records of the devices that maker G's outside register-access modules
 * bind (zt_pcie_dev, zt_io_dev, zt_i2c_dev, zt_i2c_ocores and
 * zt_i2c_mux_pca954x), as the device-data modules fill them.
 */
#ifndef ZT_DEV_DATA_H
#define ZT_DEV_DATA_H

#include <linux/i2c.h>
#include <linux/types.h>

/* "zt-pci-dev" platform devices of zt_pcie_dev: /dev/<pci_dev_name>. */
struct pci_dev_device_s {
	char pci_dev_name[64];
	int pci_domain;
	int pci_bus;
	int pci_slot;
	int pci_fn;
	int pci_bar;
	int bus_width;
	int upg_ctrl_base;
	int upg_flash_base;
	int check_pci_id;
	int pci_id;
	int search_mode;
	int device_flag;
};

/* "zt-io-dev" platform devices of zt_io_dev: /dev/<io_dev_name>. */
struct io_dev_device_s {
	char io_dev_name[64];
	int io_base;
	int io_len;
	int device_flag;
};

/* "zt-i2c-dev" I2C clients of zt_i2c_dev: /dev/<i2c_name>. */
struct i2c_dev_device_s {
	struct i2c_client *client;
	uint32_t i2c_bus;
	uint32_t i2c_addr;
	char i2c_name[64];
	uint32_t i2c_len;
	uint32_t data_bus_width;
	uint32_t addr_bus_width;
	uint32_t per_rd_len;
	uint32_t per_wr_len;
};

/* "zt-ocores-i2c" platform devices of zt_i2c_ocores. */
struct i2c_ocores_device_s {
	int big_endian;
	char dev_name[64];
	int adap_nr;
	int dev_base;
	int reg_shift;
	int reg_io_width;
	int ip_clock_khz;
	int bus_clock_khz;
	int reg_access_mode;
	int irq_type;
	int irq_offset;
	int pci_domain;
	int pci_bus;
	int pci_slot;
	int pci_fn;
	int check_pci_id;
	int pci_id;
	int device_flag;
};

enum pca9548_reset_type_s {
	PCA9548_RESET_NONE = 0,
	PCA9548_RESET_I2C = 1,
	PCA9548_RESET_GPIO = 2,
	PCA9548_RESET_IO = 3,
	PCA9548_RESET_FILE = 4,
};

struct i2c_attr_s {
	uint32_t i2c_bus;
	uint32_t i2c_addr;
	uint32_t reg_offset;
	uint32_t mask;
	uint32_t reset_on;
	uint32_t reset_off;
};

struct gpio_attr_s {
	uint32_t gpio_init;
	uint32_t gpio;
	uint32_t reset_on;
	uint32_t reset_off;
};

struct io_attr_s {
	uint32_t io_addr;
	uint32_t mask;
	uint32_t reset_on;
	uint32_t reset_off;
};

struct file_attr_s {
	const char *dev_name;
	uint32_t offset;
	uint32_t mask;
	uint32_t reset_on;
	uint32_t reset_off;
	uint32_t width;
};

/* "zt_pca9548" I2C clients of zt_i2c_mux_pca954x. */
struct i2c_mux_pca954x_device_s {
	struct i2c_client *client;
	uint32_t i2c_bus;
	uint32_t i2c_addr;
	uint32_t pca9548_base_nr;
	uint32_t pca9548_reset_type;
	uint32_t rst_delay_b;
	uint32_t rst_delay;
	uint32_t rst_delay_a;
	bool probe_disable;
	bool select_chan_check;
	bool close_chan_force_reset;
	union {
		struct i2c_attr_s i2c_attr;
		struct gpio_attr_s gpio_attr;
		struct io_attr_s io_attr;
		struct file_attr_s file_attr;
	} attr;
};

#endif /* ZT_DEV_DATA_H */
