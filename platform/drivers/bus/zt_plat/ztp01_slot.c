// SPDX-License-Identifier: GPL-2.0
/*
 * ztp01: /sys/zt_plat/slot, a directory per slot with a directory per
 * slot temperature and voltage sensor.
 */
#include "zt_tree.h"

// Presents the slots and their temperature and voltage sensors as a three-level sysfs tree. Init
// asks the back-end for the counts, keeps them here and builds the levels from the top down; exit
// removes them in the opposite order. The count files print the numbers stored at load, while
// presence and sensor files ask the back-end on each read. A sensor file finds its slot through
// the parent directory and its sensor through its own directory's number.
static struct {
	int slot_number;
	int temp_number;		/* per slot, the same for every slot */
	int in_number;
	struct zt_dirs slot;		/* slot/slot<n>, n from 1 */
	struct zt_dirs *temp;		/* slot/slot<n>/temp<m> per slot */
	struct zt_dirs *in;		/* slot/slot<n>/in<m> per slot */
	struct switch_obj *obj;		/* slot */
} slot_t;

static ssize_t num_slots_show(struct switch_obj *obj,
			      struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", slot_t.slot_number);
}

static ssize_t num_temp_show(struct switch_obj *obj,
			     struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", slot_t.temp_number);
}

static ssize_t num_in_show(struct switch_obj *obj,
			   struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", slot_t.in_number);
}

static ssize_t slot_present_show(struct switch_obj *obj,
				 struct switch_attribute *attr, char *buf)
{
	ZT_OP(get_slot_present_status);
	// A negative result is shown as "NA", not returned as a read error.
	return zt_show_status(buf, g_drv->get_slot_present_status(obj->index));
}

static ssize_t temp_show(struct switch_obj *obj,
			 struct switch_attribute *attr, char *buf)
{
	unsigned int slot;

	// obj is the temp<m> directory and its parent the slot<n> one: reading under slot2/temp3 gives
	// slot 2 here and index 3 from obj.
	ZT_PARENT(obj, slot);
	return zt_sensor_show(__func__, false, ZT_MAIN_DEV_SLOT, slot, obj,
			      attr, buf);
}

static ssize_t in_show(struct switch_obj *obj,
		       struct switch_attribute *attr, char *buf)
{
	unsigned int slot;

	ZT_PARENT(obj, slot);
	// The true flag selects get_voltage_info in place of get_temp_info; the rest of the path is
	// the same.
	return zt_sensor_show(__func__, true, ZT_MAIN_DEV_SLOT, slot, obj,
			      attr, buf);
}

static struct switch_attribute num_slots_attr =
	__ATTR(num_slots, 0444, num_slots_show, NULL);
static struct switch_attribute num_temp_attr =
	__ATTR(num_temp_sensors, 0444, num_temp_show, NULL);
static struct switch_attribute num_in_attr =
	__ATTR(num_in_sensors, 0444, num_in_show, NULL);
static struct switch_attribute slot_present_attr =
	__ATTR(present, 0444, slot_present_show, NULL);

// The first argument becomes both the file name and, with _attr added, the variable name. The last
// one is the value kind handed to the back-end, so one show routine serves all files of a sensor.
static ZT_SENSOR_ATTR(temp_alias, temp_show, ZT_SENSOR_ALIAS);
static ZT_SENSOR_ATTR(temp_type, temp_show, ZT_SENSOR_TYPE);
static ZT_SENSOR_ATTR(temp_max, temp_show, ZT_SENSOR_MAX);
static ZT_SENSOR_ATTR(temp_max_hyst, temp_show, ZT_SENSOR_MAX_HYST);
static ZT_SENSOR_ATTR(temp_min, temp_show, ZT_SENSOR_MIN);
static ZT_SENSOR_ATTR(temp_input, temp_show, ZT_SENSOR_INPUT);
static ZT_SENSOR_ATTR(in_alias, in_show, ZT_SENSOR_ALIAS);
static ZT_SENSOR_ATTR(in_type, in_show, ZT_SENSOR_TYPE);
static ZT_SENSOR_ATTR(in_max, in_show, ZT_SENSOR_MAX);
static ZT_SENSOR_ATTR(in_crit, in_show, ZT_SENSOR_CRIT);
static ZT_SENSOR_ATTR(in_min, in_show, ZT_SENSOR_MIN);
static ZT_SENSOR_ATTR(in_input, in_show, ZT_SENSOR_INPUT);

static struct attribute *slot_dir_attrs[] = {
	&num_slots_attr.attr,
	NULL,
};

static struct attribute *slot_attrs[] = {
	&num_temp_attr.attr,
	&num_in_attr.attr,
	&slot_present_attr.attr,
	NULL,
};

// The lists point at the innermost attribute, from which container_of gets back to the type, so
// each entry must lie inside a switch_device_attribute.
static struct attribute *temp_attrs[] = {
	&temp_alias_attr.switch_attr.attr,
	&temp_type_attr.switch_attr.attr,
	&temp_max_attr.switch_attr.attr,
	&temp_max_hyst_attr.switch_attr.attr,
	&temp_min_attr.switch_attr.attr,
	&temp_input_attr.switch_attr.attr,
	NULL,
};

static struct attribute *in_attrs[] = {
	&in_alias_attr.switch_attr.attr,
	&in_type_attr.switch_attr.attr,
	&in_max_attr.switch_attr.attr,
	&in_crit_attr.switch_attr.attr,
	&in_min_attr.switch_attr.attr,
	&in_input_attr.switch_attr.attr,
	NULL,
};

static const struct attribute_group slot_dir_group = { .attrs = slot_dir_attrs };
static const struct attribute_group slot_group = { .attrs = slot_attrs };
static const struct attribute_group temp_group = { .attrs = temp_attrs };
static const struct attribute_group in_group = { .attrs = in_attrs };

static const struct zt_front front = {
	.tag = "slot",
	.dir = "slot",
	.start = "zt_slot_init...",
	.ok = "zt_slot_init ok.",
	.unload = "zt_slot_exit ok.",
	.dir_err = "zt_plat_kobject_create slot error!",
	.grp_err = "create slot dir attrs error!",
	.group = &slot_dir_group,
};

/* A per-slot sensor count; 0 or less makes no directories. */
static int slot_sensor_count(const char *func, unsigned int minor, int *n)
{
	int ret = zt_count(func, ZT_MAIN_DEV_SLOT, minor, n);

	// Merely logged: init goes on, and zt_level_make then gives each slot an empty row.
	if (!ret && *n <= 0)
		zt_dbg("slot: %s Warning: sensor number %d.\n", func, *n);
	return ret;
}

// Each failure jumps to the label that removes what was finished before it, and the labels fall
// through towards the top directory. The failing step has undone itself, so a failed slot row goes
// to top, not to slots.
static int __init zt_slot_init(void)
{
	int ret, n;

	ret = zt_front_start(&front, __func__, &slot_t.obj);
	if (ret)
		return ret;
	// Unlike zt_units_make, a negative count is not refused here: it is logged, no slot
	// directories are made, and num_slots shows the number as it came.
	ret = zt_count(__func__, ZT_MAIN_DEV_SLOT, ZT_MINOR_DEV_NONE, &n);
	if (ret)
		goto top;
	if (n <= 0)
		zt_dbg("slot: %s Warning: slot number %d.\n", __func__, n);
	slot_t.slot_number = n;
	ret = zt_dirs_make(&slot_t.slot, n, 1, "slot%d", NULL, slot_t.obj,
			   &slot_group);
	if (ret)
		goto top;
	// The per-slot count files already exist by now, so a very early reader can still see 0.
	ret = slot_sensor_count(__func__, ZT_MINOR_DEV_TEMP,
				&slot_t.temp_number);
	if (ret)
		goto slots;
	ret = slot_sensor_count(__func__, ZT_MINOR_DEV_IN, &slot_t.in_number);
	if (ret)
		goto slots;
	ret = zt_level_make(&slot_t.temp, &slot_t.slot, slot_t.temp_number, 1,
			    "temp%d", &temp_group);
	if (ret)
		goto slots;
	ret = zt_level_make(&slot_t.in, &slot_t.slot, slot_t.in_number, 1,
			    "in%d", &in_group);
	if (ret)
		goto temps;
	zt_front_ok(&front, __func__);
	return 0;
// Reached when the voltage level fails; the temperature level must go while slot_t.slot still
// holds its count.
temps:
	zt_level_remove(&slot_t.temp, &slot_t.slot);
slots:
	zt_dirs_remove(&slot_t.slot);
top:
	zt_plat_kobject_delete(&slot_t.obj);
	return ret;
}

static void __exit zt_slot_exit(void)
{
	// Both sensor levels go before the slot row, which supplies their number of rows and is their
	// parent.
	zt_level_remove(&slot_t.in, &slot_t.slot);
	zt_level_remove(&slot_t.temp, &slot_t.slot);
	zt_dirs_remove(&slot_t.slot);
	zt_front_stop(&front, __func__, &slot_t.obj);
}

module_init(zt_slot_init);
module_exit(zt_slot_exit);
MODULE_DESCRIPTION("zt_plat slot tree");
MODULE_LICENSE("GPL");
