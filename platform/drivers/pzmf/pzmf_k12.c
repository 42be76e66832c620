// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k12: a board's fan-speed reader, written into the fan client's
 * records data_fan1_input .. data_fan8_input at load (before the fans are
 * probed) and taken out again at unload: the tachometer count byte turned
 * into RPM.  A fan probed meanwhile keeps the reader, so the unload waits
 * until such fans are gone.
 */
#include <linux/i2c.h>
#include <linux/math64.h>
#include <linux/module.h>

#include "pzmf_core.h"
#include "pzmf_hold.h"

#define FAN_RECORDS 8

static FAN_SYSFS_ATTR_DATA *const fan_records[FAN_RECORDS] = {
	&data_fan1_input, &data_fan2_input, &data_fan3_input, &data_fan4_input,
	&data_fan5_input, &data_fan6_input, &data_fan7_input, &data_fan8_input,
};

static fan_hook_t saved_do_get[FAN_RECORDS];
static struct pzmf_hold fan_hold;

/* 0 and 255 mean no rotation; a failed read is an error, not a speed. */
int zuvex_i2c_get_fan_rpm_custom(void *client, FAN_DATA_ATTR *adata,
				 void *data)
{
	struct fan_attr_info *info = data;
	int v;

	if (!client) {
		pr_err("Unable to get the client handle\n");
		info->val.intval = 0;
		return 0;
	}
	v = i2c_smbus_read_byte_data(client, adata->offset);
	if (v < 0)
		return v;
	if (v == 0 || v == 255)
		info->val.intval = 0;
	else
		info->val.intval = div_u64(60000000000ULL, (255 - v) * 163840U);
	return 0;
}
EXPORT_SYMBOL(zuvex_i2c_get_fan_rpm_custom);

static int __init pzmf_k12_init(void)
{
	int i, ret;

	ret = pzmf_hold_start(&fan_hold, "pzmf_fan");
	if (ret)
		return ret;

	for (i = 0; i < FAN_RECORDS; i++) {
		saved_do_get[i] = fan_records[i]->do_get;
		fan_records[i]->do_get = zuvex_i2c_get_fan_rpm_custom;
	}
	return 0;
}

static void __exit pzmf_k12_exit(void)
{
	int i;

	for (i = 0; i < FAN_RECORDS; i++)
		fan_records[i]->do_get = saved_do_get[i];
	pzmf_hold_stop(&fan_hold);
}

module_init(pzmf_k12_init);
module_exit(pzmf_k12_exit);

MODULE_DESCRIPTION("PZMF fan speed customisation");
MODULE_LICENSE("GPL");
