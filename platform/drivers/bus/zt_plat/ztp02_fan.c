// SPDX-License-Identifier: GPL-2.0
/*
 * ztp02: /sys/zt_plat/fan, a directory per fan and one per motor, every
 * file answered by the platform data back-end.
 */
#include "zt_tree.h"

// Keeps the counts, directory lists and top object behind the fan tree, shared by the show
// routines, fan_init and fan_exit. A read of a per-fan or per-motor file takes its numbers from
// the directory it sits in: obj->index is the unit's own number, and a motor file gets its fan
// from the parent directory. These numbers go to the back-end through g_drv. fan_init builds from
// the top directory down to the motors, and fan_exit takes them away in the opposite order.
static struct {
	int fan_number;
	int motor_number;		/* the same for every fan */
	struct zt_dirs fan;		/* fan/fan<n>, n from 1 */
	struct zt_dirs *motor;		/* fan/fan<n>/motor<m> per fan, m from 0 */
	struct switch_obj *obj;		/* fan */
} fan_t;

static ssize_t num_fans_show(struct switch_obj *obj,
			     struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", fan_t.fan_number);
}

static ssize_t num_motors_show(struct switch_obj *obj,
			       struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", fan_t.motor_number);
}

static ssize_t fan_present_show(struct switch_obj *obj,
				struct switch_attribute *attr, char *buf)
{
	ZT_OP(get_fan_present_status);
	return zt_show_status(buf, g_drv->get_fan_present_status(obj->index));
}

static ssize_t motor_speed_show(struct switch_obj *obj,
				struct switch_attribute *attr, char *buf)
{
	unsigned int fan, speed = 0;

	ZT_OP(get_fan_speed);
	// Sets fan from the directory above the motor, so it has to come before the call below. For
	// fan2/motor0 the back-end gets fan 2 and motor 0.
	ZT_PARENT(obj, fan);
	// The value comes back through speed and the return code only tells success. Any back-end
	// error is reported as -EIO, so its own code is lost here.
	if (g_drv->get_fan_speed(fan, obj->index, &speed) < 0)
		return zt_show_status(buf, -EIO);
	return sprintf(buf, "%d\n", speed);
}

static ssize_t motor_status_show(struct switch_obj *obj,
				 struct switch_attribute *attr, char *buf)
{
	unsigned int fan;

	ZT_OP(get_fan_roll_status);
	ZT_PARENT(obj, fan);
	// Unlike speed and ratio, the return value is itself the status, so it goes to zt_show_status
	// as it is.
	return zt_show_status(buf, g_drv->get_fan_roll_status(fan, obj->index));
}

static ssize_t motor_ratio_show(struct switch_obj *obj,
				struct switch_attribute *attr, char *buf)
{
	unsigned int fan;
	int pwm = 0;

	ZT_OP(get_fan_pwm);
	ZT_PARENT(obj, fan);
	if (g_drv->get_fan_pwm(fan, obj->index, &pwm) < 0)
		return zt_show_status(buf, -EIO);
	return sprintf(buf, "%d\n", pwm);
}

static ssize_t motor_ratio_store(struct switch_obj *obj,
				 struct switch_attribute *attr,
				 const char *buf, size_t count)
{
	unsigned int fan;
	int pwm;

	ZT_OP(set_fan_pwm);
	ZT_PARENT(obj, fan);
	/* a text that is no number must not stop the fan */
	if (kstrtoint(buf, 10, &pwm))
		return -EINVAL;
	// The ratio is a percentage with both ends allowed: 0 and 100 pass, -1 and 101 are refused
	// before the back-end sees them.
	if (pwm > 100 || pwm < 0) {
		zt_err("fan: %s can not set pwm = %d.\n", __func__, pwm);
		return -EINVAL;
	}
	if (g_drv->set_fan_pwm(fan, obj->index, pwm) < 0) {
		zt_err("fan: %s can not set pwm = %d.\n", __func__, pwm);
		return -EIO;
	}
	// Returning the full count tells sysfs that the whole text was consumed; a smaller value would
	// make many writers send the rest as a new write.
	return count;
}

static struct switch_attribute num_fans_attr =
	__ATTR(num_fans, 0444, num_fans_show, NULL);
static struct switch_attribute num_motors_attr =
	__ATTR(num_motors, 0444, num_motors_show, NULL);
static struct switch_attribute fan_present_attr =
	__ATTR(present, 0444, fan_present_show, NULL);
static struct switch_attribute motor_speed_attr =
	__ATTR(speed, 0444, motor_speed_show, NULL);
static struct switch_attribute motor_status_attr =
	__ATTR(status, 0444, motor_status_show, NULL);
// The only writable file of this tree: the mode gives write access to the owner alone, and the
// store routine must be set along with it.
static struct switch_attribute motor_ratio_attr =
	__ATTR(ratio, 0644, motor_ratio_show, motor_ratio_store);

static struct attribute *fan_dir_attrs[] = {
	&num_fans_attr.attr,
	NULL,
};

static struct attribute *fan_attrs[] = {
	&num_motors_attr.attr,
	&fan_present_attr.attr,
	NULL,
};

static struct attribute *motor_attrs[] = {
	&motor_speed_attr.attr,
	&motor_status_attr.attr,
	&motor_ratio_attr.attr,
	NULL,
};

static const struct attribute_group fan_dir_group = { .attrs = fan_dir_attrs };
static const struct attribute_group fan_group = { .attrs = fan_attrs };
static const struct attribute_group motor_group = { .attrs = motor_attrs };

static const struct zt_front front = {
	.tag = "fan",
	.dir = "fan",
	.start = "fan_init...",
	.ok = "fan_init ok.",
	.unload = "fan_exit ok.",
	.dir_err = "zt_plat_kobject_create fan error!",
	.grp_err = "create fan dir attrs error!",
	.group = &fan_dir_group,
};

static int __init fan_init(void)
{
	int ret, n;

	ret = zt_front_start(&front, __func__, &fan_t.obj);
	if (ret)
		return ret;
	// The fan directories come first because the motor directories are created inside them.
	ret = zt_units_make(&front, __func__, ZT_MAIN_DEV_FAN, "fan%d",
			    &fan_t.fan_number, &fan_t.fan, fan_t.obj, &fan_group);
	if (ret)
		goto top;
	ret = zt_count(__func__, ZT_MAIN_DEV_FAN, ZT_MINOR_DEV_MOTOR, &n);
	if (ret)
		goto fans;
	// A fan without a motor is treated as an error, so with n = 0 the fan directories are removed
	// again and the module does not load.
	if (n < 1) {
		zt_err("fan: %s get fan motor number error, motor_num:%d error.\n",
		       __func__, n);
		ret = -ENODEV;
		goto fans;
	}
	// fan_t starts zeroed, so num_motors reads 0 until this line has run.
	fan_t.motor_number = n;
	// Numbering starts at 0 here, unlike the fans: n = 2 gives motor0 and motor1 under every fan.
	ret = zt_level_make(&fan_t.motor, &fan_t.fan, n, 0, "motor%d",
			    &motor_group);
	if (ret)
		goto fans;
	zt_front_ok(&front, __func__);
	return 0;
// The labels undo the steps in reverse and fall through, so a failure after the fans exist also
// drops the top directory.
fans:
	zt_dirs_remove(&fan_t.fan);
top:
	zt_plat_kobject_delete(&fan_t.obj);
	return ret;
}

static void __exit fan_exit(void)
{
	// Motors go first: they lie inside the fan directories, and the call still needs the fan list,
	// which the next line takes down.
	zt_level_remove(&fan_t.motor, &fan_t.fan);
	zt_dirs_remove(&fan_t.fan);
	zt_front_stop(&front, __func__, &fan_t.obj);
}

module_init(fan_init);
module_exit(fan_exit);
MODULE_DESCRIPTION("zt_plat fan tree");
MODULE_LICENSE("GPL");
