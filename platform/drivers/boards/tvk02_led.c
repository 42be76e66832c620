// SPDX-License-Identifier: GPL-2.0
/*
 * tvk02: system LEDs of the Trevak KP2150-56X in the LED class.  The diag
 * and locator LEDs are modes in the low six bits of CPLD registers 0x24 and
 * 0x25, reached through the trevak_i2c_cpld module; the fan and PSU LEDs
 * are driven by the CPLD itself and always read as automatic.
 */
#include <linux/jiffies.h>
#include <linux/leds.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/slab.h>

#include "trevak_i2c_cpld.h"

// Five LED class devices are offered whose brightness is a mode number from enum led_light_mode,
// not an intensity. For diag and loc, led_mode_set changes the mode bits by a read and a write of
// the CPLD register, while led_mode_get decodes a cached copy that led_update refreshes. Both work
// on the single ledctl and hold its lock, and a set drops the cache so that the next get reads the
// hardware. The callbacks of the other three LEDs touch no register. Module init creates the one
// platform device itself, and its probe registers the LEDs.
#define DRVNAME "trevak_kp2150_56x_led"
#define LED_CPLD_ADDR 0x60
#define LED_REFRESH 375	/* jiffies */
#define LED_MODE_MASK 0x3f

struct trevak_kp2150_56x_led_data {
	struct platform_device *pdev;
	struct mutex update_lock;	/* the cache and every mode write */
	// Zero until both registers have been read; cleared again by a failed refresh and after a mode
	// write.
	char valid;
	unsigned long last_updated;
	// Indexed by enum led_type as well as by position in led_reg_map, so LED_TYPE_DIAG and
	// LED_TYPE_LOC must stay 0 and 1 and the map must keep that order.
	u8 reg_val[2];			/* 0x24, 0x25 */
};

static struct trevak_kp2150_56x_led_data *ledctl;

enum led_type {
	LED_TYPE_DIAG,
	LED_TYPE_LOC,
	LED_TYPE_FAN,
	LED_TYPE_PSU1,
	LED_TYPE_PSU2,
};

// User space writes and reads these numbers as brightness, 5 being blinking green, so reordering
// them changes the interface. Off has to stay 0, the value the LED core uses to switch a LED off.
enum led_light_mode {
	LED_MODE_OFF,
	LED_MODE_GREEN,
	LED_MODE_AMBER,
	LED_MODE_RED,
	LED_MODE_BLUE,
	LED_MODE_GREEN_BLINK,
	LED_MODE_AMBER_BLINK,
	LED_MODE_RED_BLINK,
	LED_MODE_BLUE_BLINK,
	LED_MODE_AUTO,
	LED_MODE_UNKNOWN,
};

struct led_reg_map {
	enum led_type types;
	u8 reg_addr;
};

static const struct led_reg_map led_reg_map[] = {
	{ LED_TYPE_DIAG, 0x24 },
	{ LED_TYPE_LOC, 0x25 },
};

struct led_type_mode_data {
	enum led_type type;
	enum led_light_mode mode;
	u8 reg_bit_mask;
	u8 mode_value;
};

// Searched in both directions: mode to register bits when setting, bits to mode when reading. A
// register value of 0x45 gives 0x45 & 0x3f = 0x05, which is green. The amber modes have no row.
static const struct led_type_mode_data led_type_mode_data[] = {
	{ LED_TYPE_DIAG, LED_MODE_OFF, LED_MODE_MASK, 0x07 },
	{ LED_TYPE_DIAG, LED_MODE_GREEN, LED_MODE_MASK, 0x05 },
	{ LED_TYPE_DIAG, LED_MODE_RED, LED_MODE_MASK, 0x06 },
	{ LED_TYPE_DIAG, LED_MODE_BLUE, LED_MODE_MASK, 0x03 },
	{ LED_TYPE_DIAG, LED_MODE_GREEN_BLINK, LED_MODE_MASK, 0x17 },
	{ LED_TYPE_DIAG, LED_MODE_RED_BLINK, LED_MODE_MASK, 0x0d },
	{ LED_TYPE_DIAG, LED_MODE_BLUE_BLINK, LED_MODE_MASK, 0x27 },
	{ LED_TYPE_LOC, LED_MODE_OFF, LED_MODE_MASK, 0x07 },
	{ LED_TYPE_LOC, LED_MODE_GREEN, LED_MODE_MASK, 0x05 },
	{ LED_TYPE_LOC, LED_MODE_RED, LED_MODE_MASK, 0x06 },
	{ LED_TYPE_LOC, LED_MODE_BLUE, LED_MODE_MASK, 0x03 },
	{ LED_TYPE_LOC, LED_MODE_GREEN_BLINK, LED_MODE_MASK, 0x17 },
	{ LED_TYPE_LOC, LED_MODE_RED_BLINK, LED_MODE_MASK, 0x0d },
	{ LED_TYPE_LOC, LED_MODE_BLUE_BLINK, LED_MODE_MASK, 0x27 },
};

// Call with update_lock held. Nothing is returned, so after a failed read the caller decodes the
// bytes kept from before.
static void led_update(void)
{
	unsigned int i;
	int ret;

	// time_after stays correct when jiffies wraps. The interval depends on HZ: 375 jiffies are 1.5
	// s at 250 and 3.75 s at 100.
	if (ledctl->valid &&
	    !time_after(jiffies, ledctl->last_updated + LED_REFRESH))
		return;
	for (i = 0; i < ARRAY_SIZE(led_reg_map); i++) {
		ret = kp2150_56x_cpld_read(LED_CPLD_ADDR,
					   led_reg_map[i].reg_addr);
		if (ret < 0) {
			// Makes the next call try the hardware again instead of waiting for the interval to
			// pass.
			ledctl->valid = 0;
			dev_dbg(&ledctl->pdev->dev, "reg %d, err %d\n",
				led_reg_map[i].reg_addr, ret);
			return;
		}
		ledctl->reg_val[i] = ret;
	}
	ledctl->valid = 1;
	ledctl->last_updated = jiffies;
}

static enum led_brightness led_mode_get(enum led_type type)
{
	// Result for bits that match no row, including the zeroed cache before a first good read.
	enum led_light_mode mode = LED_MODE_OFF;
	unsigned int i;
	u8 val;

	mutex_lock(&ledctl->update_lock);
	led_update();
	// Copied under the lock so that the table search can run without it. type must be diag or loc,
	// as reg_val has two entries.
	val = ledctl->reg_val[type];
	mutex_unlock(&ledctl->update_lock);
	for (i = 0; i < ARRAY_SIZE(led_type_mode_data); i++) {
		const struct led_type_mode_data *m = &led_type_mode_data[i];

		if (m->type == type && m->mode_value == (val & m->reg_bit_mask)) {
			mode = m->mode;
			break;
		}
	}
	return mode;
}

static int led_mode_set(enum led_type type, enum led_brightness mode)
{
	u8 reg = led_reg_map[type].reg_addr, val;
	unsigned int i;
	int ret;

	mutex_lock(&ledctl->update_lock);
	// Read from the chip, not the cache, which may be up to 375 jiffies old; the two bits outside
	// the mode mask are written back as found here.
	ret = kp2150_56x_cpld_read(LED_CPLD_ADDR, reg);
	if (ret < 0) {
		dev_dbg(&ledctl->pdev->dev, "reg %d, err %d\n", reg, ret);
		goto exit;
	}
	val = ret;
	for (i = 0; i < ARRAY_SIZE(led_type_mode_data); i++) {
		const struct led_type_mode_data *m = &led_type_mode_data[i];

		if (m->type == type && (int)m->mode == (int)mode) {
			// Setting red on 0xc5 keeps 0xc0 and adds 0x06, giving 0xc6. A mode without a row,
			// such as 2, leaves val as it was read.
			val = (val & ~m->reg_bit_mask) | m->mode_value;
			break;
		}
	}
	ret = kp2150_56x_cpld_write(LED_CPLD_ADDR, reg, val);
	// Dropped even when the write failed, since the register content is then uncertain.
	ledctl->valid = 0;
exit:
	mutex_unlock(&ledctl->update_lock);
	return ret < 0 ? ret : 0;
}

static int diag_set(struct led_classdev *cdev, enum led_brightness mode)
{
	return led_mode_set(LED_TYPE_DIAG, mode);
}

static enum led_brightness diag_get(struct led_classdev *cdev)
{
	return led_mode_get(LED_TYPE_DIAG);
}

static int loc_set(struct led_classdev *cdev, enum led_brightness mode)
{
	return led_mode_set(LED_TYPE_LOC, mode);
}

static enum led_brightness loc_get(struct led_classdev *cdev)
{
	return led_mode_get(LED_TYPE_LOC);
}

/* fan and PSU LEDs follow their units in hardware */
static int auto_set(struct led_classdev *cdev, enum led_brightness mode)
{
	// Success without any access, so the LED core sees no error when it or a trigger sets these
	// LEDs.
	return 0;
}

static enum led_brightness auto_get(struct led_classdev *cdev)
{
	return LED_MODE_AUTO;
}

/*
 * The CPLD is an I2C transfer under a mutex: software-blink triggers set
 * brightness from a timer, so only the blocking setter may sleep.
 */
#define LED_DEV(_name, _max, _set, _get)				\
	{ .name = DRVNAME "::" _name, .default_trigger = "unused",	\
	  .max_brightness = (_max), .brightness_set_blocking = (_set),	\
	  .brightness_get = (_get), .flags = LED_CORE_SUSPENDRESUME }

// The LED core cuts a brightness down to the maximum, so 255 written to diag becomes 8, blinking
// blue. That limit also keeps LED_MODE_AUTO, 9, from reaching led_mode_set.
static struct led_classdev trevak_leds[] = {
	LED_DEV("diag", LED_MODE_BLUE_BLINK, diag_set, diag_get),
	LED_DEV("loc", LED_MODE_BLUE_BLINK, loc_set, loc_get),
	LED_DEV("fan", LED_MODE_AUTO, auto_set, auto_get),
	LED_DEV("psu1", LED_MODE_AUTO, auto_set, auto_get),
	LED_DEV("psu2", LED_MODE_AUTO, auto_set, auto_get),
};

static int trevak_led_probe(struct platform_device *pdev)
{
	int ret, i;

	for (i = 0; i < ARRAY_SIZE(trevak_leds); i++) {
		ret = led_classdev_register(&pdev->dev, &trevak_leds[i]);
		if (ret < 0) {
			// Entry i itself failed, so the unwinding starts one below it: a failure at 3
			// unregisters 2, 1 and 0.
			while (--i >= 0)
				led_classdev_unregister(&trevak_leds[i]);
			return ret;
		}
	}
	return 0;
}

// Unregistering a LED makes the core set it to 0, so the diag and loc setters still run here and
// need ledctl.
static int trevak_led_remove(struct platform_device *pdev)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(trevak_leds); i++)
		led_classdev_unregister(&trevak_leds[i]);
	return 0;
}

// The core writes 0 to the LED but remembers its brightness, which led_classdev_resume writes
// back.
static int trevak_led_suspend(struct device *dev)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(trevak_leds); i++)
		led_classdev_suspend(&trevak_leds[i]);
	return 0;
}

static int trevak_led_resume(struct device *dev)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(trevak_leds); i++)
		led_classdev_resume(&trevak_leds[i]);
	return 0;
}

static DEFINE_SIMPLE_DEV_PM_OPS(trevak_led_pm, trevak_led_suspend,
				trevak_led_resume);

static struct platform_driver trevak_led_driver = {
	.probe = trevak_led_probe,
	.remove = trevak_led_remove,
	.driver = {
		.name = DRVNAME,
		.pm = pm_sleep_ptr(&trevak_led_pm),
	},
};

static int __init trevak_led_init(void)
{
	int ret;

	ret = platform_driver_register(&trevak_led_driver);
	if (ret < 0)
		return ret;
	// Must exist, with its mutex ready, before the device is created: the probe can run inside
	// that registration, and the LED callbacks use ledctl at once.
	ledctl = kzalloc(sizeof(*ledctl), GFP_KERNEL);
	if (!ledctl) {
		platform_driver_unregister(&trevak_led_driver);
		return -ENOMEM;
	}
	mutex_init(&ledctl->update_lock);
	// The id -1 gives the device the bare DRVNAME, which is how it matches the driver.
	ledctl->pdev = platform_device_register_simple(DRVNAME, -1, NULL, 0);
	if (IS_ERR(ledctl->pdev)) {
		ret = PTR_ERR(ledctl->pdev);
		platform_driver_unregister(&trevak_led_driver);
		kfree(ledctl);
		return ret;
	}
	return 0;
}

static void __exit trevak_led_exit(void)
{
	// The device goes first, because its removal still calls the LED setters; ledctl can be freed
	// only after that.
	platform_device_unregister(ledctl->pdev);
	platform_driver_unregister(&trevak_led_driver);
	kfree(ledctl);
}

module_init(trevak_led_init);
module_exit(trevak_led_exit);

MODULE_DESCRIPTION("Trevak KP2150-56X system LED driver");
MODULE_LICENSE("GPL");
