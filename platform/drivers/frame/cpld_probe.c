// SPDX-License-Identifier: GPL-2.0
/*
 * Probe of the attribute frame: the device record, the register map of a
 * window its device carries, the attribute group built from the rows, and
 * the probe steps.
 */
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/regmap.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "cpld_internal.h"

static void cpld_dump(struct cpld_data *data, const char *label, u32 first,
		      unsigned int n)
{
	char line[64];
	size_t len = 0;
	unsigned int i;

	line[0] = '\0';
	for (i = 0; i < n && len < sizeof(line); i++) {
		int v = cpld_i2c_read(data, first + i);
		const char *sep = i ? ", " : "";

		if (v < 0)
			len += scnprintf(line + len, sizeof(line) - len, "%serr",
					 sep);
		else
			len += scnprintf(line + len, sizeof(line) - len,
					 "%s0x%02x", sep, v);
	}
	dev_info(data->dev, "%s%s: %s\n", data->desc->tag ?: "", label, line);
}

/*
 * Saves a register in the record; for a read-and-clear register then writes
 * the clearing value.  When the read failed the register is the board's
 * only record of its last reset, so it is left as it is: the record keeps
 * the errno for the file to report.
 */
static void cpld_save(struct cpld_data *data, const struct cpld_step *s)
{
	int v = cpld_i2c_read(data, s->reg);

	if (v >= 0)
		v = (v >> s->shift) & (s->mask ?: 0xff);
	mutex_lock(&data->update_lock);
	*(int *)((char *)data + s->off) = v;
	mutex_unlock(&data->update_lock);
	if (s->kind == CPLD_STEP_SAVE)
		return;
	if (v < 0) {
		dev_warn(data->dev,
			 "%sregister 0x%02x not read (%d): 0x%02x left as it is\n",
			 data->desc->tag ?: "", s->reg, v, s->reg2);
		return;
	}
	cpld_i2c_write(data, s->reg2, s->val);
}

/*
 * Sets the val bits of reg, then clears them again n ms later, keeping the
 * other bits as read.  Nothing is written when the register cannot be read
 * or, for a guarded pulse, when the saved value it would clear could not
 * be read: the pulse would wipe the only record of it.
 */
static void cpld_pulse(struct cpld_data *data, const struct cpld_step *s)
{
	const char *tag = data->desc->tag ?: "";
	int v, saved = 0;

	if (s->guard) {
		mutex_lock(&data->update_lock);
		saved = *(int *)((char *)data + s->off);
		mutex_unlock(&data->update_lock);
	}
	v = saved < 0 ? saved : cpld_i2c_read(data, s->reg);
	if (v < 0) {
		dev_warn(data->dev, "%sregister 0x%02x not pulsed (%d)\n", tag,
			 s->reg, v);
		return;
	}
	cpld_i2c_write(data, s->reg, v | s->val);
	dev_info(data->dev, "%s%s", tag, s->text);
	msleep(s->n);
	cpld_i2c_write(data, s->reg, v & ~s->val);
	msleep(s->n);
	dev_info(data->dev, "%s%s", tag, s->done);
}

/* Failed transfers are logged by the access routines and skipped. */
static void cpld_run_steps(struct cpld_data *data, const struct cpld_step *s)
{
	const char *tag = data->desc->tag ?: "";
	unsigned int i;

	for (; s->kind != CPLD_STEP_END; s++) {
		switch (s->kind) {
		case CPLD_STEP_RUN:
			cpld_run_steps(data, s->sub);
			break;
		case CPLD_STEP_DUMP:
			cpld_dump(data, s->text, s->reg, s->n);
			break;
		case CPLD_STEP_LOG:
			dev_info(data->dev, "%s%s", tag, s->text);
			break;
		case CPLD_STEP_FILL:
			for (i = 0; i < s->n; i++)
				cpld_i2c_write(data, s->reg + i, s->val);
			break;
		case CPLD_STEP_SLEEP:
			msleep(s->n);
			break;
		case CPLD_STEP_SAVE:
		case CPLD_STEP_SAVE_CLEAR:
			cpld_save(data, s);
			break;
		case CPLD_STEP_ZERO:
			mutex_lock(&data->update_lock);
			memset((char *)data + s->off, 0, s->len);
			mutex_unlock(&data->update_lock);
			break;
		case CPLD_STEP_PULSE:
			cpld_pulse(data, s);
			break;
		}
	}
}

/* The register map that @dev carries for the window, if any (see cpld_bus_init). */
static struct regmap *cpld_window_map(struct device *dev,
				      const struct cpld_bus *bus)
{
	char name[32];

	if (bus->ops == &cpld_access_ioport)
		snprintf(name, sizeof(name), "ioport@0x%lx", bus->port);
	else if (bus->ops != &cpld_access_mmio)
		return NULL;
	else if (bus->phys)
		snprintf(name, sizeof(name), "mmio@0x%llx",
			 (unsigned long long)bus->phys);
	else
		strscpy(name, "mmio", sizeof(name));
	return dev_get_regmap(dev, name);
}

static const struct attribute_group *cpld_build_group(struct cpld_data *data)
{
	const struct cpld_desc *desc = data->desc;
	const struct cpld_attr *const *t;
	const struct cpld_attr *row;
	struct attribute_group *group;
	struct cpld_dev_attr *files;
	struct attribute **list;
	unsigned int n = 0, i = 0, s;

	for (t = desc->tables; *t; t++)
		for (row = *t; row->name; row++)
			n += cpld_row_slots(desc, row);

	group = devm_kzalloc(data->dev, sizeof(*group), GFP_KERNEL);
	files = devm_kcalloc(data->dev, n, sizeof(*files), GFP_KERNEL);
	list = devm_kcalloc(data->dev, n + 1, sizeof(*list), GFP_KERNEL);
	if (!group || !files || !list)
		return NULL;

	for (t = desc->tables; *t; t++) {
		for (row = *t; row->name; row++) {
			for (s = 0; s < cpld_row_slots(desc, row); s++) {
				struct cpld_dev_attr *f = &files[i];
				struct device_attribute *da = &f->sda.dev_attr;

				/* checked at load: cannot fail here */
				cpld_resolve(desc, row, s, &f->a, f->name);
				sysfs_attr_init(&da->attr);
				da->attr.name = f->name;
				da->attr.mode = f->a.mode;
				da->show = cpld_attr_show;
				if (f->a.store != CPLD_STORE_NONE)
					da->store = cpld_attr_store;
				f->sda.index = row->per_port ? s : f->a.shift;
				list[i++] = &da->attr;
			}
		}
	}
	group->attrs = list;
	return group;
}

int cpld_bus_init(struct device *dev, struct cpld_data *data,
		  const struct cpld_desc *desc, const struct cpld_bus *bus)
{
	data->dev = dev;
	data->desc = desc;
	data->bus = *bus;
	data->bus.map = cpld_window_map(dev, bus);
	mutex_init(&data->update_lock);
	return 0;
}

int cpld_probe_bus(struct device *dev, const struct cpld_desc *desc,
		   const struct cpld_bus *bus)
{
	const struct attribute_group *group;
	struct cpld_data *data;
	int ret;

	if (desc->found_msg)
		dev_info(dev, "%s", desc->found_msg);

	data = devm_kzalloc(dev, desc->priv_size, GFP_KERNEL);
	if (!data) {
		dev_err(dev, "%s", desc->alloc_msg ?:
			"CPLD PROBE ERROR: Can't allocate memory\n");
		return -ENOMEM;
	}
	dev_set_drvdata(dev, data);
	ret = cpld_bus_init(dev, data, desc, bus);
	if (ret)
		return ret;

	group = cpld_build_group(data);
	if (!group)
		return -ENOMEM;
	ret = devm_device_add_group(dev, group);
	if (ret) {
		dev_err(dev, "%s", desc->sysfs_msg ?:
			"CPLD INIT ERROR: Cannot create sysfs\n");
		return ret;
	}

	if (desc->steps)
		cpld_run_steps(data, desc->steps);
	return 0;
}

int cpld_probe(struct i2c_client *client, const struct cpld_desc *desc)
{
	struct cpld_bus bus = {
		.ops = &cpld_access_smbus,
		.client = client,
		.size = 256,	/* one command byte */
	};
	u32 func = desc->i2c_func ?: I2C_FUNC_SMBUS_BYTE_DATA;

	if (!i2c_check_functionality(client->adapter, func)) {
		dev_err(&client->dev, desc->func_msg ?:
			"CPLD PROBE ERROR: i2c_check_functionality failed (0x%x)\n",
			client->addr);
		return -EIO;
	}
	return cpld_probe_bus(&client->dev, desc, &bus);
}

int cpld_i2c_register(struct i2c_driver *driver, const struct cpld_desc *desc)
{
	int ret = cpld_check_desc(desc);

	if (ret)
		return ret;
	return i2c_add_driver(driver);
}
