// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_fan_driver_module: test stand-in of the PZMF core's generic fan
 * client.  It binds "pzmf_fan" clients whose platform data is a fan
 * description and shows each described fan<N>_input (N 1 to 8) as "%d\n"
 * after the reader of its exported record, copied at probe, refreshed the
 * value; the default reader gives the raw byte at the entry's offset.  A
 * failing reader fails the show.  Never part of a deliverable.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "pzmf_core.h"

#define FAN_MAX 8

static int pzfan_get_default(void *client, FAN_DATA_ATTR *adata, void *data)
{
	struct fan_attr_info *info = data;
	int v = i2c_smbus_read_byte_data(client, adata->offset);

	if (v < 0)
		return v;
	info->val.intval = v;
	return 0;
}

#define FAN_RECORD(_n) { .index = (_n) - 1, .mode = 0444, .do_get = pzfan_get_default }

FAN_SYSFS_ATTR_DATA data_fan1_input = FAN_RECORD(1);
EXPORT_SYMBOL(data_fan1_input);
FAN_SYSFS_ATTR_DATA data_fan2_input = FAN_RECORD(2);
EXPORT_SYMBOL(data_fan2_input);
FAN_SYSFS_ATTR_DATA data_fan3_input = FAN_RECORD(3);
EXPORT_SYMBOL(data_fan3_input);
FAN_SYSFS_ATTR_DATA data_fan4_input = FAN_RECORD(4);
EXPORT_SYMBOL(data_fan4_input);
FAN_SYSFS_ATTR_DATA data_fan5_input = FAN_RECORD(5);
EXPORT_SYMBOL(data_fan5_input);
FAN_SYSFS_ATTR_DATA data_fan6_input = FAN_RECORD(6);
EXPORT_SYMBOL(data_fan6_input);
FAN_SYSFS_ATTR_DATA data_fan7_input = FAN_RECORD(7);
EXPORT_SYMBOL(data_fan7_input);
FAN_SYSFS_ATTR_DATA data_fan8_input = FAN_RECORD(8);
EXPORT_SYMBOL(data_fan8_input);

static FAN_SYSFS_ATTR_DATA *const pzfan_records[FAN_MAX] = {
	&data_fan1_input, &data_fan2_input, &data_fan3_input, &data_fan4_input,
	&data_fan5_input, &data_fan6_input, &data_fan7_input, &data_fan8_input,
};

struct pzfan_attr {
	struct device_attribute da;
	char name[PZMF_NAME_LEN];
	FAN_DATA_ATTR *adata;
	fan_hook_t do_get;
	struct fan_attr_info info;
};

struct pzfan_data {
	struct pzfan_attr attrs[FAN_MAX];
	struct attribute *list[FAN_MAX + 1];
	struct attribute_group group;
};

static ssize_t pzfan_show(struct device *dev, struct device_attribute *da,
			  char *buf)
{
	struct pzfan_attr *a = container_of(da, struct pzfan_attr, da);
	int ret = 0, v;

	mutex_lock(&a->info.update_lock);
	if (a->do_get)
		ret = a->do_get(to_i2c_client(dev), a->adata, &a->info);
	v = a->info.val.intval;
	mutex_unlock(&a->info.update_lock);
	return ret ? ret : sysfs_emit(buf, "%d\n", v);
}

static int pzfan_probe(struct i2c_client *client)
{
	FAN_PDATA *pdata = dev_get_platdata(&client->dev);
	struct pzfan_data *data;
	int i, n = 0, fan;

	if (!pdata)
		return -EINVAL;
	data = devm_kzalloc(&client->dev, sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	for (i = 0; i < pdata->len && n < FAN_MAX; i++) {
		FAN_DATA_ATTR *e = &pdata->fan_attrs[i];
		struct pzfan_attr *a = &data->attrs[n];

		if (sscanf(e->aname, "fan%d_input", &fan) != 1 || fan < 1 ||
		    fan > FAN_MAX)
			continue;
		strscpy(a->name, e->aname, sizeof(a->name));
		sysfs_attr_init(&a->da.attr);
		a->da.attr.name = a->name;
		a->da.attr.mode = 0444;
		a->da.show = pzfan_show;
		a->adata = e;
		a->do_get = pzfan_records[fan - 1]->do_get;
		mutex_init(&a->info.update_lock);
		data->list[n++] = &a->da.attr;
	}
	data->group.attrs = data->list;
	i2c_set_clientdata(client, data);
	return sysfs_create_group(&client->dev.kobj, &data->group);
}

static void pzfan_remove(struct i2c_client *client)
{
	struct pzfan_data *data = i2c_get_clientdata(client);
	FAN_PDATA *pdata = dev_get_platdata(&client->dev);

	sysfs_remove_group(&client->dev.kobj, &data->group);
	/* the core handed the description to the client */
	kfree(pdata->fan_attrs);
	kfree(pdata);
	client->dev.platform_data = NULL;
}

static const struct i2c_device_id pzfan_id[] = {
	{ "pzmf_fan", 0 },
	{}
};
MODULE_DEVICE_TABLE(i2c, pzfan_id);

static struct i2c_driver pzfan_driver = {
	.driver = {
		.name = "pzmf_fan",
	},
	.probe_new = pzfan_probe,
	.remove = pzfan_remove,
	.id_table = pzfan_id,
};

module_i2c_driver(pzfan_driver);

MODULE_DESCRIPTION("Test stand-in of the PZMF core fan client");
MODULE_LICENSE("GPL");
