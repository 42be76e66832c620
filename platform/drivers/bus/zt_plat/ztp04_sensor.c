// SPDX-License-Identifier: GPL-2.0
/*
 * ztp04: /sys/zt_plat/sensor, a directory per main-board temperature and
 * voltage sensor.
 */
#include "zt_tree.h"

// Holds the counts and directory lists for two independent kinds of main-board sensor, temperature
// and voltage, which lie side by side under one top directory. Every file of a sensor leads to one
// show routine per kind, and the attribute passed along tells which value is wanted. Loading runs
// the same helper once per kind, and a failure of the second kind takes the first one down again.
static struct {
	int in_number;
	int temp_number;
	struct zt_dirs in;		/* sensor/in<n>, n from 1 */
	struct zt_dirs temp;		/* sensor/temp<n>, n from 1 */
	struct switch_obj *obj;		/* sensor */
} sensor_t;

static ssize_t num_temp_show(struct switch_obj *obj,
			     struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", sensor_t.temp_number);
}

static ssize_t num_in_show(struct switch_obj *obj,
			   struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", sensor_t.in_number);
}

static ssize_t temp_show(struct switch_obj *obj,
			 struct switch_attribute *attr, char *buf)
{
	// The false here and the true in in_show are what tell the shared routine a temperature from a
	// voltage. The attribute is passed on because temp_show serves all six temperature files and
	// cannot tell them apart itself.
	return zt_sensor_show(__func__, false, ZT_MAIN_DEV_MAINBOARD, 0, obj,
			      attr, buf);
}

static ssize_t in_show(struct switch_obj *obj,
		       struct switch_attribute *attr, char *buf)
{
	return zt_sensor_show(__func__, true, ZT_MAIN_DEV_MAINBOARD, 0, obj,
			      attr, buf);
}

static struct switch_attribute num_temp_attr =
	__ATTR(num_temp_sensors, 0444, num_temp_show, NULL);
static struct switch_attribute num_in_attr =
	__ATTR(num_in_sensors, 0444, num_in_show, NULL);

// Each line ties a file to its kind's show routine and to the type of value it returns. A new
// value needs a line here and an entry in the matching list below; without the entry no file
// appears.
static ZT_SENSOR_ATTR(temp_input, temp_show, ZT_SENSOR_INPUT);
static ZT_SENSOR_ATTR(temp_alias, temp_show, ZT_SENSOR_ALIAS);
static ZT_SENSOR_ATTR(temp_type, temp_show, ZT_SENSOR_TYPE);
static ZT_SENSOR_ATTR(temp_max, temp_show, ZT_SENSOR_MAX);
static ZT_SENSOR_ATTR(temp_max_hyst, temp_show, ZT_SENSOR_MAX_HYST);
static ZT_SENSOR_ATTR(temp_min, temp_show, ZT_SENSOR_MIN);
static ZT_SENSOR_ATTR(in_input, in_show, ZT_SENSOR_INPUT);
static ZT_SENSOR_ATTR(in_alias, in_show, ZT_SENSOR_ALIAS);
static ZT_SENSOR_ATTR(in_type, in_show, ZT_SENSOR_TYPE);
static ZT_SENSOR_ATTR(in_max, in_show, ZT_SENSOR_MAX);
static ZT_SENSOR_ATTR(in_min, in_show, ZT_SENSOR_MIN);
static ZT_SENSOR_ATTR(in_crit, in_show, ZT_SENSOR_CRIT);

static struct attribute *sensor_dir_attrs[] = {
	&num_temp_attr.attr,
	&num_in_attr.attr,
	NULL,
};

// The lists need the innermost generic attribute, hence the two steps through switch_attr and
// attr. Temperatures have a max_hyst file where voltages have crit.
static struct attribute *temp_attrs[] = {
	&temp_input_attr.switch_attr.attr,
	&temp_alias_attr.switch_attr.attr,
	&temp_type_attr.switch_attr.attr,
	&temp_max_attr.switch_attr.attr,
	&temp_max_hyst_attr.switch_attr.attr,
	&temp_min_attr.switch_attr.attr,
	NULL,
};

static struct attribute *in_attrs[] = {
	&in_input_attr.switch_attr.attr,
	&in_alias_attr.switch_attr.attr,
	&in_type_attr.switch_attr.attr,
	&in_max_attr.switch_attr.attr,
	&in_min_attr.switch_attr.attr,
	&in_crit_attr.switch_attr.attr,
	NULL,
};

static const struct attribute_group sensor_dir_group = {
	.attrs = sensor_dir_attrs,
};
static const struct attribute_group temp_group = { .attrs = temp_attrs };
static const struct attribute_group in_group = { .attrs = in_attrs };

static const struct zt_front front = {
	.tag = "sensor",
	.dir = "sensor",
	.start = "zt_sensor_init...",
	.ok = "sensor_init ok.",
	.unload = "sensor_exit ok.",
	.dir_err = "zt_plat_kobject_create sensor error!",
	.grp_err = "create sensor dir attrs error!",
	.group = &sensor_dir_group,
};

/* The count of one kind of sensor, then a directory per sensor. */
static int sensor_dirs_make(const char *func, unsigned int minor,
			    const char *kind, const char *fmt, int *number,
			    struct zt_dirs *dirs,
			    const struct attribute_group *group)
{
	int ret, n;

	// On an error nothing has been stored or created yet, so the caller has nothing of this kind
	// to undo.
	ret = zt_count(func, ZT_MAIN_DEV_MAINBOARD, minor, &n);
	if (ret)
		return ret;
	// A count of 0 or less is no failure here: it is only logged at debug level, then stored and
	// passed on like any other.
	if (n <= 0)
		zt_dbg("sensor: %s Warning: %s number is %d.\n", func, kind, n);
	*number = n;
	// The 1 is the first number, so n = 3 with "temp%d" gives temp1, temp2 and temp3. The NULL is
	// the naming callback, not needed when a format is given. sensor_t.obj is the parent, so
	// zt_front_start must have run.
	return zt_dirs_make(dirs, n, 1, fmt, NULL, sensor_t.obj, group);
}

static int __init zt_sensor_init(void)
{
	int ret;

	ret = zt_front_start(&front, __func__, &sensor_t.obj);
	if (ret)
		return ret;
	// The order of the two kinds only matters for the undo labels below, which must mirror it.
	ret = sensor_dirs_make(__func__, ZT_MINOR_DEV_TEMP, "temp", "temp%d",
			       &sensor_t.temp_number, &sensor_t.temp,
			       &temp_group);
	if (ret)
		goto top;
	// When this fails, only the temperature directories are removed by the jump, so the helper
	// must leave no voltage directories behind.
	ret = sensor_dirs_make(__func__, ZT_MINOR_DEV_IN, "in", "in%d",
			       &sensor_t.in_number, &sensor_t.in, &in_group);
	if (ret)
		goto temps;
	zt_front_ok(&front, __func__);
	return 0;
// Entered when the voltage step failed; it falls through to drop the top directory too.
temps:
	zt_dirs_remove(&sensor_t.temp);
top:
	zt_plat_kobject_delete(&sensor_t.obj);
	return ret;
}

static void __exit zt_sensor_exit(void)
{
	// Both lists are emptied before the top directory they lie in is given up.
	zt_dirs_remove(&sensor_t.in);
	zt_dirs_remove(&sensor_t.temp);
	zt_front_stop(&front, __func__, &sensor_t.obj);
}

module_init(zt_sensor_init);
module_exit(zt_sensor_exit);
MODULE_DESCRIPTION("zt_plat main-board sensor tree");
MODULE_LICENSE("GPL");
