// SPDX-License-Identifier: GPL-2.0
/*
 * Device-data frame: creation, failure marking and removal of a board's
 * devices.
 */
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/string.h>

#include "zt_data.h"

// Creates a board's devices from static tables and removes them again. The load functions keep
// going past a device that fails and return 0, so the outcome lives in the records: an int flag
// for platform devices, a client pointer for I2C. Unload reads these back and must therefore get
// the same table and flag offset as load. The GPIO pair works differently: its failure is undone
// at once and returned to the caller.
void zt_data_log(const struct zt_data_log *log, bool error, const char *func,
		 const char *fmt, ...)
{
	struct va_format vaf;
	va_list args;

	if (!READ_ONCE(*(error ? log->error : log->debug)))
		return;
	va_start(args, fmt);
	vaf.fmt = fmt;
	vaf.va = &args;
	if (error)
		pr_err("[%s][ERR][func:%s]\n%pV", log->tag, func, &vaf);
	else
		pr_info("[%s][VER][func:%s]\n%pV", log->tag, func, &vaf);
	va_end(args);
}

// The driver core warns about a device without a release function.
void zt_data_release(struct device *dev)
{
}

// Finds the flag through the device's platform data, which must be set beforehand.
static int *zt_data_flag(struct platform_device *p, size_t off)
{
	return (int *)((char *)p->dev.platform_data + off);
}

void zt_data_add_pdevs(const struct zt_data_log *log, struct platform_device *devs,
		       int n, size_t flag_off, const char *fail)
{
	int i;

	for (i = 0; i < n; i++) {
		if (platform_device_register(&devs[i])) {
			*zt_data_flag(&devs[i], flag_off) = -1;
			zt_data_log(log, true, __func__, fail, i + 1);
			continue;
		}
		*zt_data_flag(&devs[i], flag_off) = 0;
	}
}

void zt_data_del_pdevs(struct platform_device *devs, int n, size_t flag_off)
{
	int i;

	for (i = n - 1; i >= 0; i--)
		if (*zt_data_flag(&devs[i], flag_off) == 0)
			platform_device_unregister(&devs[i]);
}

void zt_data_add_clients(const struct zt_data_log *log,
			 struct i2c_board_info *info, int n, const char *fail)
{
	struct i2c_adapter *adap;
	struct i2c_client *c;
	int i;

	for (i = 0; i < n; i++) {
		struct zt_data_i2c_rec *rec = info[i].platform_data;

		info[i].addr = rec->i2c_addr;
		// Cleared before any step can fail, so zt_data_del_clients never meets a stale pointer.
		rec->client = NULL;
		adap = i2c_get_adapter(rec->i2c_bus);
		if (!adap) {
			zt_data_log(log, true, __func__,
				    "get i2c bus %d adapter fail.\n",
				    rec->i2c_bus);
			continue;
		}
		c = i2c_new_client_device(adap, &info[i]);
		if (IS_ERR_OR_NULL(c))
			zt_data_log(log, true, __func__, fail, rec->i2c_addr,
				    rec->i2c_bus);
		else
			rec->client = c;
		// The adapter reference is needed only while the client is being created.
		i2c_put_adapter(adap);
	}
}

void zt_data_del_clients(struct i2c_board_info *info, int n)
{
	int i;

	for (i = n - 1; i >= 0; i--) {
		struct zt_data_i2c_rec *rec = info[i].platform_data;

		if (rec->client)
			i2c_unregister_device(rec->client);
		rec->client = NULL;
	}
}

int zt_data_add_gpio_dev(const struct zt_data_log *log,
			 struct gpiod_lookup_table *table,
			 struct platform_device *pdev, const char *fail)
{
	int ret;

	// The table goes in first because registration may probe the driver at once, and its GPIO
	// lookup needs the table.
	gpiod_add_lookup_table(table);
	ret = platform_device_register(pdev);
	if (ret) {
		zt_data_log(log, true, __func__, fail, ret);
		gpiod_remove_lookup_table(table);
		return -1;
	}
	return 0;
}

void zt_data_del_gpio_dev(struct gpiod_lookup_table *table,
			  struct platform_device *pdev)
{
	platform_device_unregister(pdev);
	gpiod_remove_lookup_table(table);
}

const char *zt_data_chip(const char *name)
{
	return name && *name ? name : "zt_k13";
}

int zt_data_pdevs_load(const struct zt_data_pdevs *t)
{
	int i;

	zt_data_log(t->log, false, __func__, "enter\n");
	for (i = 0; i < t->n; i++) {
		struct platform_device *p = &t->devs[i];

		// A struct device has to be zeroed before it is registered. With first_id 1 and rec_size
		// 100, i = 2 gives id 3 and the record at byte 200.
		memset(p, 0, sizeof(*p));
		p->name = t->name;
		p->id = t->first_id + i;
		p->dev.platform_data = (char *)t->recs + i * t->rec_size;
		p->dev.release = zt_data_release;
	}
	zt_data_add_pdevs(t->log, t->devs, t->n, t->flag_off, t->fail);
	return 0;
}

void zt_data_pdevs_unload(const struct zt_data_pdevs *t)
{
	zt_data_log(t->log, false, __func__, "exit\n");
	zt_data_del_pdevs(t->devs, t->n, t->flag_off);
}

int zt_data_clients_load(const struct zt_data_clients *t)
{
	zt_data_log(t->log, false, __func__, "enter\n");
	zt_data_add_clients(t->log, t->info, t->n, t->fail);
	return 0;
}

void zt_data_clients_unload(const struct zt_data_clients *t)
{
	zt_data_log(t->log, false, __func__, "exit\n");
	zt_data_del_clients(t->info, t->n);
}
