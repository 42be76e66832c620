/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The FPGA I2C master of zt_k01: its register map, its platform data and
 * the per-adapter state, which zt_k09 reads through the root adapter of the
 * buses it stacks on the master's mux registers.
 */
#ifndef ZT_FPGA_I2C_H
#define ZT_FPGA_I2C_H

#include <linux/i2c.h>
#include <linux/platform_device.h>
#include <linux/types.h>
#include <linux/wait.h>

#include "cpld_frame.h"

#define FPGA_I2C_DRIVER_NAME "zt-fpga-i2c"
#define FPGA_I2C_REG_ADDR_MAX 16

struct fpga_i2c_reg_s {
	uint32_t i2c_scale;
	uint32_t i2c_filter;
	uint32_t i2c_stretch;
	uint32_t i2c_ext_9548_exits_flag;
	uint32_t i2c_ext_9548_addr;
	uint32_t i2c_ext_9548_chan;
	uint32_t i2c_in_9548_chan;
	uint32_t i2c_slave;
	uint32_t i2c_reg;
	uint32_t i2c_reg_len;
	uint32_t i2c_data_len;
	uint32_t i2c_ctrl;
	uint32_t i2c_status;
	uint32_t i2c_err_vec;
	uint32_t i2c_data_buf;
	uint32_t i2c_data_buf_len;	/* a length: bytes of the data buffer */
};

struct fpga_i2c_reset_cfg_s {
	uint32_t i2c_adap_reset_flag;
	uint32_t reset_addr;
	uint32_t reset_on;
	uint32_t reset_off;
	uint32_t reset_delay_b;
	uint32_t reset_delay;
	uint32_t reset_delay_a;
};

struct fpga_i2c_reg_addr_s {
	uint8_t reg_addr_len;
	uint8_t read_reg_addr[FPGA_I2C_REG_ADDR_MAX];	/* low byte first */
};

struct fpga_i2c_dev_s {
	struct fpga_i2c_reg_s reg;
	struct fpga_i2c_reset_cfg_s reset_cfg;
	struct fpga_i2c_reg_addr_s i2c_addr_desc;
	const char *dev_name;
	uint32_t i2c_scale_value;
	uint32_t i2c_filter_value;
	uint32_t i2c_stretch_value;
	uint32_t i2c_timeout;
	uint32_t i2c_func_mode;
	wait_queue_head_t queue;
	struct i2c_adapter adap;
	int adap_nr;
	struct platform_device *dev;
	bool i2c_params_check;
	/* the master's registers on the access layer; its lock is the master's */
	struct cpld_data regs;
};

/* Platform data of one master (zt_k25 declares twenty). */
struct fpga_i2c_bus_device_s {
	int i2c_timeout;
	int i2c_scale;
	int i2c_filter;
	int i2c_stretch;
	int i2c_ext_9548_exits_flag;
	int i2c_ext_9548_addr;
	int i2c_ext_9548_chan;
	int i2c_in_9548_chan;
	int i2c_slave;
	int i2c_reg;
	int i2c_reg_len;
	int i2c_data_len;
	int i2c_ctrl;
	int i2c_status;
	int i2c_err_vec;
	int i2c_data_buf;
	int i2c_data_buf_len;
	char dev_name[64];
	int adap_nr;
	int i2c_scale_value;
	int i2c_filter_value;
	int i2c_stretch_value;
	int i2c_func_mode;
	int i2c_adap_reset_flag;
	int i2c_reset_addr;
	int i2c_reset_on;
	int i2c_reset_off;
	int i2c_rst_delay_b;
	int i2c_rst_delay;
	int i2c_rst_delay_a;
	int device_flag;
	bool i2c_params_check;
	int i2c_data_buf_len_reg;
	int i2c_offset_reg;
};

/* Platform data of an FPGA-controlled PCA954x client (zt_k19). */
struct fpga_pca954x_device_s {
	struct i2c_client *client;
	uint32_t i2c_bus;
	uint32_t i2c_addr;
	uint32_t fpga_9548_flag;
	uint32_t fpga_9548_reset_flag;
	uint32_t pca9548_base_nr;
};

#endif /* ZT_FPGA_I2C_H */
