/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Device-data frame of maker G's boards: a data module is its table of
 * records and one of three creation patterns, platform devices with
 * failure marking, I2C clients on numbered adapters, or one platform
 * device with a GPIO lookup.  Each module links its own copy.
 */
#ifndef ZT_DATA_H
#define ZT_DATA_H

#include <linux/gpio/machine.h>
#include <linux/i2c.h>
#include <linux/platform_device.h>
#include <linux/types.h>

#include "zt_log.h"

/* A module's log lines: its tag and its parameters. */
struct zt_data_log {
	const char *tag;
	const int *error;
	const int *debug;
};

/* The module's switches (ZT_LOG_SWITCHES) and its log record @_log. */
#define ZT_DATA_LOG(_log, _tag, _debug, _error)				\
	ZT_LOG_SWITCHES(_debug, _error);				\
	static const struct zt_data_log _log = {			\
		.tag = (_tag), .error = &(_error), .debug = &(_debug),	\
	}

__printf(4, 5)
void zt_data_log(const struct zt_data_log *log, bool error, const char *func,
		 const char *fmt, ...);
#define ZT_DATA_ERR(log, fmt, ...) zt_data_log(log, true, __func__, fmt, ##__VA_ARGS__)
#define ZT_DATA_VER(log, fmt, ...) zt_data_log(log, false, __func__, fmt, ##__VA_ARGS__)

/*
 * Platform devices: registers @n devices in order; each record's int at
 * @flag_off becomes 0, or -1 when registration fails, which logs @fail
 * with the device's 1-based position.  Never fails.
 */
void zt_data_add_pdevs(const struct zt_data_log *log, struct platform_device *devs,
		       int n, size_t flag_off, const char *fail);
/* Unregisters, in reverse order, the devices whose flag is 0. */
void zt_data_del_pdevs(struct platform_device *devs, int n, size_t flag_off);

/*
 * A platform-device module's table: device i of @devs (@n, zeroed) is
 * @name.(first_id + i) with record i of @recs (each @rec_size bytes) as
 * its platform data.  Its load and unload, with trace lines; a module
 * loads with module_driver(<table>, zt_data_pdevs_load,
 * zt_data_pdevs_unload).
 */
struct zt_data_pdevs {
	const struct zt_data_log *log;
	const char *name;
	int first_id;
	struct platform_device *devs;
	void *recs;
	size_t rec_size;
	int n;
	size_t flag_off;
	const char *fail;
};

/* Table members of @recs, an array of records, and @devs, one a record. */
#define ZT_DATA_PDEVS(devs_, recs_)					\
	.devs = (devs_), .recs = (recs_), .rec_size = sizeof((recs_)[0]),	\
	.n = ARRAY_SIZE(recs_)

int zt_data_pdevs_load(const struct zt_data_pdevs *t);
void zt_data_pdevs_unload(const struct zt_data_pdevs *t);
/* The empty release of a static platform device. */
void zt_data_release(struct device *dev);

/* The head every I2C client record of the family starts with. */
struct zt_data_i2c_rec {
	struct i2c_client *client;
	uint32_t i2c_bus;
	uint32_t i2c_addr;
};

/*
 * I2C clients: for each description, the record's address is copied in
 * and the client made on the adapter numbered by the record; a missing
 * adapter or a failed creation is logged (@fail with address and bus)
 * and leaves the record's client empty.  Never fails.
 */
void zt_data_add_clients(const struct zt_data_log *log,
			 struct i2c_board_info *info, int n, const char *fail);
/* Unregisters the clients made, in reverse order, and empties them. */
void zt_data_del_clients(struct i2c_board_info *info, int n);

/*
 * An I2C-client module's table: its load and unload, with trace lines
 * (module_driver(<table>, zt_data_clients_load, zt_data_clients_unload)).
 */
struct zt_data_clients {
	const struct zt_data_log *log;
	struct i2c_board_info *info;
	int n;
	const char *fail;
};

int zt_data_clients_load(const struct zt_data_clients *t);
void zt_data_clients_unload(const struct zt_data_clients *t);

/*
 * One platform device and its GPIO lookup: adds @table, registers @pdev;
 * a failure logs @fail with the error, removes the table and returns -1.
 */
int zt_data_add_gpio_dev(const struct zt_data_log *log,
			 struct gpiod_lookup_table *table,
			 struct platform_device *pdev, const char *fail);
void zt_data_del_gpio_dev(struct gpiod_lookup_table *table,
			  struct platform_device *pdev);

/* The GPIO chip of the lookups: @name when given, else zt_k13's. */
const char *zt_data_chip(const char *name);

#endif /* ZT_DATA_H */
