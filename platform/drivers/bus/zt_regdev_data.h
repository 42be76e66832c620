/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Platform data of the register character devices: the indirect window
 * (zt_k04), the I2C slave (zt_k05) and the SPI slave (zt_k06).
 */
#ifndef ZT_REGDEV_DATA_H
#define ZT_REGDEV_DATA_H

#include <linux/types.h>

struct indirect_dev_device_s {
	char dev_name[64];
	char logic_dev_name[64];
	uint32_t data_bus_width;
	uint32_t addr_bus_width;
	uint32_t indirect_len;
	uint32_t wr_data;
	uint32_t wr_data_width;
	uint32_t addr_low;
	uint32_t addr_high;
	uint32_t rd_data;
	uint32_t rd_data_width;
	uint32_t opt_ctl;
	uint32_t logic_func_mode;
	int device_flag;
};

struct platform_i2c_dev_device_s {
	uint32_t i2c_bus;
	uint32_t i2c_addr;
	char i2c_name[64];
	uint32_t data_bus_width;
	uint32_t addr_bus_width;
	uint32_t per_rd_len;
	uint32_t per_wr_len;
	int device_flag;
};

struct spi_dev_device_s {
	char spi_dev_name[64];
	uint32_t data_bus_width;
	uint32_t addr_bus_width;
	uint32_t per_rd_len;
	uint32_t per_wr_len;
	uint32_t spi_len;
};

/* zt_k05's accessor pair (no driver of the family calls it). */
int platform_i2c_device_func_read(const char *path, uint32_t offset,
				  uint8_t *buf, size_t count);
int platform_i2c_device_func_write(const char *path, uint32_t offset,
				   uint8_t *buf, size_t count);

#endif /* ZT_REGDEV_DATA_H */
