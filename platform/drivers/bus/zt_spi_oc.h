/* SPDX-License-Identifier: GPL-2.0 */
/* Platform data of zt_k03's FPGA SPI masters (zt_k29 declares one). */
#ifndef ZT_SPI_OC_H
#define ZT_SPI_OC_H

#include <linux/types.h>

struct spi_ocores_device_s {
	uint32_t bus_num;
	uint32_t big_endian;
	char dev_name[64];
	uint32_t reg_access_mode;
	uint32_t dev_base;
	uint32_t reg_shift;
	uint32_t reg_io_width;
	uint32_t clock_frequency;
	uint32_t num_chipselect;
	uint32_t irq_flag;
	int device_flag;
};

#endif /* ZT_SPI_OC_H */
