/* SPDX-License-Identifier: GPL-2.0 */
/* zt_k15's lookup of SPI controllers by bus number. */
#ifndef ZT_K15_H
#define ZT_K15_H

#include <linux/spi/spi.h>

struct spi_controller *zt_k15_busnum_to_master(int bus_num);

#endif /* ZT_K15_H */
