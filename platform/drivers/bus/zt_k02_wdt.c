// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k02: a CPLD watchdog (enable, time-out and time-left registers, a feed
 * input that is a GPIO line or a register bit) on the kernel's watchdog
 * core.  It feeds itself from a high-resolution timer or a kernel thread,
 * or leaves feeding to the watchdog device's users.  Every register access
 * is one byte through the watchdog's own numbering of access modes.
 */
#include <linux/delay.h>
#include <linux/gpio.h>
#include <linux/hrtimer.h>
#include <linux/kernel.h>
#include <linux/kthread.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/of_gpio.h>
#include <linux/platform_device.h>
#include <linux/watchdog.h>
#include <linux/workqueue.h>

#include "zt_access.h"
#include "zt_log.h"
#include "zt_wdt.h"

// Probe gathers the settings from the device tree or platform data into one zt_k02_priv_s,
// prepares the feed output, programs the time-out and starts the configured feeder, and only then
// registers with the watchdog core. Feeds from the timer's work item, the thread and the core's
// ping meet in wdt_hwping, which picks the signal from config_mode and hw_algo. Switching on and
// off meets in zt_k02_enable_ctrl, whether it comes from the core, sysfs, probe or teardown. The
// register time-out is a one-byte count of timer_accuracy milliseconds, which bounds the time-outs
// that can be set. unregister_action stops the hardware and the feeder, for remove, shutdown and a
// probe that fails late.
ZT_LOG_SWITCHES(g_zt_k02_debug, g_zt_k02_error);

// The ## before __VA_ARGS__ drops the preceding comma, so a message without arguments still
// compiles.
#define WDT_ERR(fmt, ...) ZT_LOG(g_zt_k02_error, KERN_ERR, "WDT", "ERR", "\r\n", \
				 fmt, ##__VA_ARGS__)
#define WDT_VER(fmt, ...) ZT_LOG(g_zt_k02_debug, KERN_INFO, "WDT", "VER", "\r\n", \
				 fmt, ##__VA_ARGS__)

// The index is the mode number itself, so an entry must stay under its ZT_WDT_ constant. A device
// may use one mode for its configuration registers and another for the feed register.
static const struct zt_func_pair zt_k02_modes[] = {
	[ZT_WDT_I2C] = { i2c_device_func_read, i2c_device_func_write },
	[ZT_WDT_PCIE] = { pcie_device_func_read, pcie_device_func_write },
	[ZT_WDT_IO] = { io_device_func_read, io_device_func_write },
	[ZT_WDT_FILE] = { zt_file_read, zt_file_write },
};

// This has external linkage, unlike the table it points to, so its name must not clash with
// another in the kernel. The mode count follows the table's size when an entry is added.
const struct zt_access zt_access_desc = {
	.modes = zt_k02_modes,
	.nmodes = ARRAY_SIZE(zt_k02_modes),
	.bad_read = "mode %u error, wdt func read failed.\n",
	.bad_write = "mode %u error, wdt func write failed.\n",
	.tag = "WDT",
	.eol = "\r\n",
	.error = &g_zt_k02_error,
};

// The configured hw_algo string is compared with these names, and the index of the match becomes
// the HW_ALGO_ value. The indexes must stay without gaps, because the lookup hands every slot to
// strcmp.
static const char *const hw_algo_names[] = {
	[HW_ALGO_TOGGLE] = "toggle",
	[HW_ALGO_LEVEL] = "level",
	[HW_ALGO_EIGENVALUES] = "eigenvalues",
};

struct zt_k02_priv_s {
	struct task_struct *thread;
	struct hrtimer hrtimer;
	// feed_time as a ktime_t, kept because the timer callback needs it again at each expiry.
	ktime_t m_kt;
	struct work_struct feed_work;	/* the timer's feed, where it may sleep */
	// Points into the device tree property or the platform data rather than to a copy, so it is
	// not freed here.
	const char *config_dev_name;
	// ZT_WDT_GPIO_MODE or ZT_WDT_LOGIC_MODE, else probe fails; it decides whether gpio_wdt or
	// logic_wdt is used.
	u8 config_mode;
	u8 hw_algo;
	u8 enable_val;
	u8 disable_val;
	// Bits of enable_reg that belong to the switch; the others are written back as they were read.
	u8 enable_mask;
	// Access mode for the configuration registers; the feed register has its own in logic_wdt.
	u8 priv_func_mode;
	u8 feed_wdt_type;
	u32 enable_reg;
	u32 timeout_cfg_reg;
	u32 timeleft_cfg_reg;
	// Initial time-out in milliseconds; later changes go to wdd.timeout, in seconds.
	u32 hw_margin;
	// Milliseconds between two feeds, used by the timer and thread feeders.
	u32 feed_time;
	u8 timer_accuracy_reg_flag;
	u32 timer_accuracy_reg;
	u8 timer_accuracy_reg_val;
	// Milliseconds per count of the time-out and time-left registers; probe refuses zero.
	u32 timer_accuracy;
	u8 timer_update_reg_flag;
	u32 timer_update_reg;
	u8 timer_update_reg_val;
	struct gpio_wdt_info_s gpio_wdt;
	struct logic_wdt_info_s logic_wdt;
	struct device *dev;
	// Set only once the group exists, so teardown can tell whether there is one to remove.
	const struct attribute_group *sysfs_group;
	// Index into g_wdt_attr_match; 255 means that no group is created.
	u8 sysfs_index;
	struct mutex update_lock;	/* wdt_status stores */
	struct watchdog_device wdd;
};

static int wdt_read(struct zt_k02_priv_s *p, u8 mode, const char *path,
		    u32 reg, u8 *val)
{
	// The result is passed on unchanged, so callers must test for a negative value and use *val
	// only when there is none.
	return zt_read(mode, path, reg, val, 1);
}

static int wdt_write(struct zt_k02_priv_s *p, u8 mode, const char *path,
		     u32 reg, u8 val)
{
	int ret = zt_write(mode, path, reg, &val, 1);

	// A non-negative result becomes 0, because callers such as zt_k02_switch take any non-zero
	// value for a failure.
	return ret < 0 ? ret : 0;
}

static int cfg_write(struct zt_k02_priv_s *p, u32 reg, u8 val)
{
	return wdt_write(p, p->priv_func_mode, p->config_dev_name, reg, val);
}

static int zt_k02_enable_ctrl(struct zt_k02_priv_s *p, u8 flag)
{
	u8 v;
	int ret;

	if (flag > 1) {
		WDT_ERR("unsupport wdt enable ctrl:%u.\n", flag);
		return -EINVAL;
	}
	ret = wdt_read(p, p->priv_func_mode, p->config_dev_name, p->enable_reg,
		       &v);
	if (ret < 0) {
		WDT_ERR("read wdt control reg error.\n");
		return ret;
	}
	// Only the masked bits change. With a mask of 0x01, an enable_val of 0x01 and a register that
	// reads 0xa4, enabling writes 0xa5 and the upper bits survive.
	v = (v & ~p->enable_mask) |
	    ((flag ? p->enable_val : p->disable_val) & p->enable_mask);
	ret = cfg_write(p, p->enable_reg, v);
	if (ret < 0)
		WDT_ERR("write wdt control reg error.\n");
	return ret;
}

/* The accuracy, time-out and update registers for a time-out of @ms. */
static int zt_k02_program(struct zt_k02_priv_s *p, u32 ms)
{
	// The division rounds down: 10500 ms at an accuracy of 1000 gives 10 counts. The count is one
	// byte, so @ms must not exceed 255 times the accuracy or the upper bits are lost.
	u8 count = ms / p->timer_accuracy;
	int ret;

	// The order is accuracy, count, update. The first and last are written only for hardware whose
	// configuration sets the flag, and a failed write ends the sequence with the earlier ones
	// already done.
	if (p->timer_accuracy_reg_flag) {
		ret = cfg_write(p, p->timer_accuracy_reg,
				p->timer_accuracy_reg_val);
		if (ret < 0) {
			WDT_ERR("set timer_accuracy_reg error, reg_addr: 0x%x, value: 0x%x, ret: %d.\n",
				p->timer_accuracy_reg, p->timer_accuracy_reg_val,
				ret);
			return ret;
		}
	}
	ret = cfg_write(p, p->timeout_cfg_reg, count);
	if (ret < 0) {
		WDT_ERR("set wdt timeout reg error, set_time_val:%u ret:%d\n",
			count, ret);
		return ret;
	}
	if (p->timer_update_reg_flag) {
		ret = cfg_write(p, p->timer_update_reg, p->timer_update_reg_val);
		if (ret < 0) {
			WDT_ERR("set timer_update_reg error,  reg_addr: 0x%x, value: 0x%x, ret: %d.\n",
				p->timer_update_reg, p->timer_update_reg_val,
				ret);
			return ret;
		}
	}
	return 0;
}

/* One feed; the write's error, which the timer and thread only log. */
static int wdt_hwping(struct zt_k02_priv_s *p)
{
	struct logic_wdt_info_s *l = &p->logic_wdt;
	struct gpio_wdt_info_s *g = &p->gpio_wdt;
	int ret = 0;

	if (p->config_mode == ZT_WDT_GPIO_MODE) {
		switch (p->hw_algo) {
		case HW_ALGO_TOGGLE:
			// The line changes once per feed, so the level has to be remembered between calls. It
			// starts at active_low, and the first feed therefore drives the opposite level.
			g->state = !g->state;
			gpio_set_value_cansleep(g->gpio, g->state);
			break;
		case HW_ALGO_LEVEL:
			// A feed is a pulse of at least 1 us away from the resting level, which equals
			// active_low. With active_low 0 the line goes high and then low again.
			gpio_set_value_cansleep(g->gpio, !g->active_low);
			udelay(1);
			gpio_set_value_cansleep(g->gpio, g->active_low);
			break;
		}
		return 0;
	}
	switch (p->hw_algo) {
	case HW_ALGO_TOGGLE:
		// Logical negation leaves only 0 or 1. From an active_val of 1, successive feeds write 0,
		// 1, 0.
		l->state_val = !l->state_val;
		ret = wdt_write(p, l->logic_func_mode, l->feed_dev_name,
				l->feed_reg, l->state_val);
		if (ret < 0)
			WDT_ERR("logic toggle wdt write failed.ret = %d\n", ret);
		break;
	case HW_ALGO_LEVEL:
		// Two writes make the pulse and state_val itself stays unchanged: with an active_val of 1
		// the register gets 0 and then 1. If the first write fails the second is not tried.
		ret = wdt_write(p, l->logic_func_mode, l->feed_dev_name,
				l->feed_reg, !l->state_val);
		if (ret < 0) {
			WDT_ERR("logic level wdt write first failed.ret = %d\n",
				ret);
			break;
		}
		udelay(1);
		ret = wdt_write(p, l->logic_func_mode, l->feed_dev_name,
				l->feed_reg, l->state_val);
		if (ret < 0)
			WDT_ERR("logic level wdt write second failed.ret = %d\n",
				ret);
		break;
	default:
		// The eigenvalues algorithm writes the same value, the configured active_val, at every
		// feed.
		ret = wdt_write(p, l->logic_func_mode, l->feed_dev_name,
				l->feed_reg, l->state_val);
		if (ret < 0)
			WDT_ERR("logic eigenvalues wdt write failed, path: %s, mode: %d, reg: 0x%x, val: 0x%x, ret: %d\n",
				l->feed_dev_name, l->logic_func_mode,
				l->feed_reg, l->state_val, ret);
	}
	return ret;
}

/* Enables (@on) or disables the watchdog and marks it running or not. */
static int zt_k02_switch(struct watchdog_device *wdd, bool on)
{
	struct zt_k02_priv_s *p = watchdog_get_drvdata(wdd);

	if (zt_k02_enable_ctrl(p, on)) {
		WDT_ERR("%s wdt enable failed.\n", on ? "start" : "stop");
		return -ENXIO;
	}
	// WDOG_HW_RUNNING tells the core that the hardware is counting even when no user holds the
	// device open. It changes only after the register write has succeeded, so a failed stop still
	// counts as running.
	assign_bit(WDOG_HW_RUNNING, &wdd->status, on);
	return 0;
}

static int zt_k02_start(struct watchdog_device *wdd)
{
	// Only the enable bits are touched here; the time-out was programmed by probe or by a later
	// zt_k02_set_timeout.
	return zt_k02_switch(wdd, true);
}

static int zt_k02_stop(struct watchdog_device *wdd)
{
	return zt_k02_switch(wdd, false);
}

static int zt_k02_ping(struct watchdog_device *wdd)
{
	return wdt_hwping(watchdog_get_drvdata(wdd));
}

static int zt_k02_set_timeout(struct watchdog_device *wdd, unsigned int t)
{
	struct zt_k02_priv_s *p = watchdog_get_drvdata(wdd);
	// The product is widened first: 4294968 seconds times 1000 would wrap to 704 in 32 bits and
	// pass the check below.
	u64 ms = (u64)t * 1000;
	int ret;

	// 255 is the largest count the register byte holds. At an accuracy of 100 ms the limit is
	// 25500 ms, so 25 seconds pass and 26 are refused.
	if (ms > (u64)p->timer_accuracy * 255) {
		WDT_ERR("set wdt timeout too larger error.timeout_ms:%llu\n", ms);
		return -EINVAL;
	}
	ret = zt_k02_program(p, ms);
	if (ret < 0)
		return ret;
	// Updated only after the registers took the value, so the core goes on reporting the old
	// time-out after a failure.
	wdd->timeout = t;
	return 0;
}

/* A failed read reports no time left rather than an error as seconds. */
static unsigned int zt_k02_get_timeleft(struct watchdog_device *wdd)
{
	struct zt_k02_priv_s *p = watchdog_get_drvdata(wdd);
	u8 v;
	int ret;

	ret = wdt_read(p, p->priv_func_mode, p->config_dev_name,
		       p->timeleft_cfg_reg, &v);
	if (ret < 0) {
		WDT_ERR("get wdt timeout reg error.ret:%d\n", ret);
		return 0;
	}
	// Multiplying before dividing keeps the fraction of a second in the accuracy: 3 counts of 1600
	// ms give 4 seconds, where dividing first would give 3.
	return p->timer_accuracy * v / 1000;
}

// With WDIOF_MAGICCLOSE, closing the device stops the watchdog only if the user wrote the magic
// character first.
static const struct watchdog_info zt_k02_ident = {
	.options = WDIOF_KEEPALIVEPING | WDIOF_MAGICCLOSE | WDIOF_SETTIMEOUT,
	.firmware_version = 0,
	.identity = "CPLD Watchdog",
};

// The owner keeps the module loaded while the watchdog device is open.
static const struct watchdog_ops zt_k02_ops = {
	.owner = THIS_MODULE,
	.start = zt_k02_start,
	.stop = zt_k02_stop,
	.ping = zt_k02_ping,
	.set_timeout = zt_k02_set_timeout,
	.get_timeleft = zt_k02_get_timeleft,
};

static ssize_t wdt_status_show(struct device *dev,
			       struct device_attribute *attr, char *buf)
{
	struct zt_k02_priv_s *p = dev_get_drvdata(dev);
	u8 v;
	int ret;

	ret = wdt_read(p, p->priv_func_mode, p->config_dev_name, p->enable_reg,
		       &v);
	if (ret < 0)
		return ret;
	// The masked value is compared with the whole of enable_val and disable_val, so both must lie
	// within enable_mask for the state to be recognised. Other values give -EIO.
	v &= p->enable_mask;
	if (v == p->enable_val)
		return sysfs_emit(buf, "1\n");
	if (v == p->disable_val)
		return sysfs_emit(buf, "0\n");
	WDT_ERR("enable reg read val not match set val, read val:%u, mask:%u, enable_val:%u, disable_val:%u\n",
		v, p->enable_mask, p->enable_val, p->disable_val);
	return -EIO;
}

static ssize_t wdt_status_store(struct device *dev,
				struct device_attribute *attr,
				const char *buf, size_t count)
{
	struct zt_k02_priv_s *p = dev_get_drvdata(dev);
	int val, ret;

	ret = kstrtoint(buf, 10, &val);
	if (ret)
		return ret;
	// zt_k02_enable_ctrl takes a u8, so the range is checked before the value is narrowed: 256
	// would otherwise arrive as 0 and disable the watchdog. Values from 2 to 255 pass here and are
	// refused there with -EINVAL.
	if (val < 0 || val > 255) {
		WDT_ERR("set wdt val %d failed.\n", val);
		return -EINVAL;
	}
	// Enabling is a read, a change and a write of one register, so two concurrent stores must not
	// interleave.
	mutex_lock(&p->update_lock);
	ret = zt_k02_enable_ctrl(p, val);
	mutex_unlock(&p->update_lock);
	if (ret < 0) {
		WDT_ERR("set wdt sysfs value:%u failed.\n", val);
		return ret;
	}
	return count;
}
// The macro finds wdt_status_show and wdt_status_store by name and defines dev_attr_wdt_status,
// which the list below refers to.
static DEVICE_ATTR_RW(wdt_status);

static struct attribute *wdt_sysfs_attrs[] = {
	&dev_attr_wdt_status.attr,
	NULL,
};

static const struct attribute_group wdt_sysfs_group = {
	.attrs = wdt_sysfs_attrs,
};

// sysfs_index selects the entry, so the order is part of the configuration and new groups belong
// at the end.
static const struct attribute_group *const g_wdt_attr_match[] = {
	&wdt_sysfs_group,
};

static void zt_k02_feed_work(struct work_struct *work)
{
	// The work item is embedded in the private structure, which is how the feed finds its device.
	// No caller waits for the result.
	wdt_hwping(container_of(work, struct zt_k02_priv_s, feed_work));
}

static enum hrtimer_restart zt_k02_hrtimer(struct hrtimer *t)
{
	struct zt_k02_priv_s *p = container_of(t, struct zt_k02_priv_s, hrtimer);

	/* the feed may sleep (files, I2C, GPIO): it runs from a work item */
	schedule_work(&p->feed_work);
	// The expiry moves on in whole periods from the previous one, so a late callback skips missed
	// periods instead of firing in a burst. A feed still pending is not queued twice.
	hrtimer_forward_now(t, p->m_kt);
	return HRTIMER_RESTART;
}

static int zt_k02_thread(void *arg)
{
	struct zt_k02_priv_s *p = arg;

	while (!kthread_should_stop()) {
		// The feed comes before the sleep, so a new thread feeds at once, not after a first
		// feed_time.
		wdt_hwping(p);
		/* an uninterruptible sleep that kthread_stop still ends */
		schedule_timeout_uninterruptible(msecs_to_jiffies(p->feed_time));
	}
	return 0;
}

/* The feed period must leave the time-out at least two feeds. */
static bool zt_k02_feed_time_ok(struct zt_k02_priv_s *p)
{
	// Both are in milliseconds: a margin of 5000 allows periods from 1 to 2500. A margin below 2
	// allows none.
	return p->feed_time >= 1 && p->feed_time <= p->hw_margin / 2;
}

static int zt_k02_init_feeder(struct zt_k02_priv_s *p)
{
	struct device *dev = p->dev;
	int ret;

	switch (p->feed_wdt_type) {
	case HRTIMER_TYPE:
		// The margin must come to a count from 1 to 255; an accuracy of 100 allows 100 to 25500
		// ms.
		if (p->hw_margin < p->timer_accuracy ||
		    p->hw_margin > p->timer_accuracy * 255) {
			dev_err(dev, "hrtimer_hw_margin should be between %u and %u.\n",
				p->timer_accuracy, p->timer_accuracy * 255);
			return -ENXIO;
		}
		if (!zt_k02_feed_time_ok(p)) {
			dev_err(dev, "feed_time[%d] should be less than half hw_margin or zeor.\n",
				p->feed_time);
			return -ENXIO;
		}
		ret = zt_k02_program(p, p->hw_margin);
		if (ret < 0) {
			dev_err(dev, "set wdt time reg error.\n");
			return -ENXIO;
		}
		// The work item must be ready before the timer starts, because the callback queues it.
		INIT_WORK(&p->feed_work, zt_k02_feed_work);
		p->m_kt = ms_to_ktime(p->feed_time);
		hrtimer_init(&p->hrtimer, CLOCK_MONOTONIC, HRTIMER_MODE_REL);
		p->hrtimer.function = zt_k02_hrtimer;
		hrtimer_start(&p->hrtimer, p->m_kt, HRTIMER_MODE_REL);
		// The watchdog is enabled last, so it does not start counting before its time-out is set
		// and a feeder exists.
		if (zt_k02_enable_ctrl(p, 1)) {
			dev_err(dev, "hrtimer enable wdt failed.\n");
			// The timer goes first because its callback queues the work. Both must have finished
			// before probe fails, since the device-managed structure they use is then freed.
			hrtimer_cancel(&p->hrtimer);
			cancel_work_sync(&p->feed_work);
			return -ENXIO;
		}
		return 0;
	case THREAD_TYPE:
		if (!zt_k02_feed_time_ok(p)) {
			dev_err(dev, "thread timer feed_time[%d] should be less than half hw_margin or zero.\n",
				p->feed_time);
			dev_err(dev, "set wdt thread timer failed.\n");
			return -ENXIO;
		}
		ret = zt_k02_program(p, p->hw_margin);
		if (ret < 0) {
			dev_err(dev, "set wdt thread timer reg error.\n");
			dev_err(dev, "set wdt thread timer failed.\n");
			return -ENXIO;
		}
		p->thread = kthread_run(zt_k02_thread, p, "zt_k02");
		// kthread_run reports failure as an error pointer, not NULL; clearing the field keeps that
		// from being taken for a thread.
		if (IS_ERR(p->thread)) {
			dev_err(dev, "timer thread create failed.\n");
			p->thread = NULL;
			return -ENXIO;
		}
		if (zt_k02_enable_ctrl(p, 1)) {
			dev_err(dev, "thread enable wdt failed.\n");
			kthread_stop(p->thread);
			p->thread = NULL;
			return -ENXIO;
		}
		return 0;
	case WATCHDOG_DEVICE_TYPE:
		// No feeder runs for this type, so the watchdog is switched off before its time-out is
		// programmed and stays off until the core calls zt_k02_start or sysfs enables it.
		if (zt_k02_enable_ctrl(p, 0)) {
			dev_err(dev, "probe disable wdt failed.\n");
			return -ENXIO;
		}
		ret = zt_k02_program(p, p->hw_margin);
		if (ret < 0) {
			dev_err(dev, "set wdt time reg error.\n");
			return -ENXIO;
		}
		return 0;
	default:
		dev_err(dev, "timer type %u unsupport.\n", p->feed_wdt_type);
		return -EINVAL;
	}
}

static int zt_k02_gpio_init(struct zt_k02_priv_s *p)
{
	struct gpio_wdt_info_s *g = &p->gpio_wdt;
	struct device_node *np = p->dev->of_node;
	enum of_gpio_flags flags = 0;
	int ret;

	if (np) {
		// With a device tree node the number and flags come from its first GPIO; otherwise those
		// from the platform data stay in use.
		g->gpio = of_get_gpio_flags(np, 0, &flags);
		g->flags = flags;
	}
	if (!gpio_is_valid(g->gpio))
		dev_err(p->dev, "gpio is invalid.\n");
	if (g->gpio < 0)
		return -ENXIO;
	// Bit 0 is the active-low flag of the kernel's device tree GPIO flags.
	g->active_low = g->flags & 1;
	ret = devm_gpio_request_one(p->dev, g->gpio,
				    p->hw_algo == HW_ALGO_TOGGLE ? GPIOF_IN :
				    g->active_low ? GPIOF_OUT_INIT_HIGH :
						    GPIOF_OUT_INIT_LOW,
				    dev_name(p->dev));
	if (ret) {
		dev_err(p->dev, "devm_gpio_request_one failed.\n");
		return -ENXIO;
	}
	// This is the resting level for both algorithms, and the line is an output from here on even
	// if it was requested as an input.
	g->state = g->active_low;
	gpio_direction_output(g->gpio, g->state);
	return 0;
}

static int zt_k02_of_config(struct zt_k02_priv_s *p, struct device_node *np)
{
	u32 v[12];
	// The order must match the b[] assignments below. These are one-byte properties, which a
	// device tree source writes with /bits/ 8; an ordinary 32-bit cell holding 1 would read as 0,
	// its first byte.
	static const char *const u8_names[] = {
		"config_mode", "priv_func_mode", "enable_val", "disable_val",
		"enable_mask", "feed_wdt_type",
	};
	static const char *const u32_names[] = {
		"enable_reg", "timeout_cfg_reg", "hw_margin_ms", "timer_accuracy",
	};
	const char *algo;
	unsigned int i;
	u8 b[6];
	int ret;

	// The first error is kept and stops the later reads, so a missing required property fails the
	// whole configuration.
	ret = of_property_read_string(np, "config_dev_name", &p->config_dev_name);
	ret = ret ?: of_property_read_string(np, "hw_algo", &algo);
	for (i = 0; !ret && i < ARRAY_SIZE(u8_names); i++)
		ret = of_property_read_u8(np, u8_names[i], &b[i]);
	for (i = 0; !ret && i < ARRAY_SIZE(u32_names); i++)
		ret = of_property_read_u32(np, u32_names[i], &v[i]);
	if (ret)
		return ret;
	p->config_mode = b[0];
	p->priv_func_mode = b[1];
	p->enable_val = b[2];
	p->disable_val = b[3];
	p->enable_mask = b[4];
	p->feed_wdt_type = b[5];
	p->enable_reg = v[0];
	p->timeout_cfg_reg = v[1];
	p->hw_margin = v[2];
	p->timer_accuracy = v[3];
	if (of_property_read_u8(np, "sysfs_index", &p->sysfs_index))
		p->sysfs_index = 255;
	// Without a separate register, the time left is read back from the time-out register.
	if (of_property_read_u32(np, "timeleft_cfg_reg", &p->timeleft_cfg_reg))
		p->timeleft_cfg_reg = p->timeout_cfg_reg;
	// An absent or zero flag means there is no such register. Once the flag is set, both its
	// address and its value are required.
	if (!of_property_read_u8(np, "timer_accuracy_reg_flag",
				 &p->timer_accuracy_reg_flag) &&
	    p->timer_accuracy_reg_flag) {
		if (of_property_read_u32(np, "timer_accuracy_reg",
					 &p->timer_accuracy_reg)) {
			dev_err(p->dev, "Failed to get timer accuracy register address.\n");
			return -ENXIO;
		}
		if (of_property_read_u8(np, "timer_accuracy_reg_val",
					&p->timer_accuracy_reg_val)) {
			dev_err(p->dev, "Failed to get timer accuracy register value.\n");
			return -ENXIO;
		}
	}
	if (!of_property_read_u8(np, "timer_update_reg_flag",
				 &p->timer_update_reg_flag) &&
	    p->timer_update_reg_flag) {
		if (of_property_read_u32(np, "timer_update_reg",
					 &p->timer_update_reg)) {
			dev_err(p->dev, "Failed to get timer update register address.\n");
			return -ENXIO;
		}
		if (of_property_read_u8(np, "timer_update_reg_val",
					&p->timer_update_reg_val)) {
			dev_err(p->dev, "Failed to get timer update register value.\n");
			return -ENXIO;
		}
	}
	if (p->config_mode == ZT_WDT_LOGIC_MODE) {
		ret = of_property_read_string(np, "feed_dev_name",
					      &p->logic_wdt.feed_dev_name);
		ret = ret ?: of_property_read_u32(np, "feed_reg",
						  &p->logic_wdt.feed_reg);
		ret = ret ?: of_property_read_u8(np, "active_val",
						 &p->logic_wdt.active_val);
		ret = ret ?: of_property_read_u8(np, "logic_func_mode",
						 &p->logic_wdt.logic_func_mode);
		if (ret) {
			dev_err(p->dev, "Failed to logic_wdt dts.\n");
			return -ENXIO;
		}
	}
	if (p->feed_wdt_type == HRTIMER_TYPE || p->feed_wdt_type == THREAD_TYPE)
		if (of_property_read_u32(np, "feed_time", &p->feed_time))
			return -ENXIO;
	for (i = 0; i < ARRAY_SIZE(hw_algo_names); i++)
		if (!strcmp(algo, hw_algo_names[i]))
			break;
	// With no match, i equals the table size, which probe rejects before hw_algo is used as an
	// index.
	p->hw_algo = i;
	return 0;
}

static int zt_k02_pdata_config(struct zt_k02_priv_s *p)
{
	const struct zt_k22_s *d = dev_get_platdata(p->dev);
	unsigned int i;

	// hw_algo is checked because the comparison below would dereference it.
	if (!d || !d->hw_algo)
		return -ENXIO;
	p->config_dev_name = d->config_dev_name;
	p->config_mode = d->config_mode;
	p->enable_val = d->enable_val;
	p->disable_val = d->disable_val;
	p->enable_mask = d->enable_mask;
	p->priv_func_mode = d->priv_func_mode;
	p->feed_wdt_type = d->feed_wdt_type;
	p->enable_reg = d->enable_reg;
	p->timeout_cfg_reg = d->timeout_cfg_reg;
	p->timeleft_cfg_reg = d->timeleft_cfg_reg;
	p->hw_margin = d->hw_margin;
	p->feed_time = d->feed_time;
	p->timer_accuracy_reg_flag = d->timer_accuracy_reg_flag;
	p->timer_accuracy_reg = d->timer_accuracy_reg;
	p->timer_accuracy_reg_val = d->timer_accuracy_reg_val;
	p->timer_accuracy = d->timer_accuracy;
	p->timer_update_reg_flag = d->timer_update_reg_flag;
	p->timer_update_reg = d->timer_update_reg;
	p->timer_update_reg_val = d->timer_update_reg_val;
	// Both descriptions are copied whatever the mode; config_mode decides which one is read later.
	p->gpio_wdt = d->wdt_config_mode.gpio_wdt;
	p->logic_wdt = d->wdt_config_mode.logic_wdt;
	p->sysfs_index = d->sysfs_index;
	for (i = 0; i < ARRAY_SIZE(hw_algo_names); i++)
		if (!strcmp(d->hw_algo, hw_algo_names[i]))
			break;
	p->hw_algo = i;
	return 0;
}

/* Remove and shutdown: disabled before the feeder stops, then left idle. */
static void unregister_action(struct zt_k02_priv_s *p)
{
	struct gpio_wdt_info_s *g = &p->gpio_wdt;
	struct logic_wdt_info_s *l = &p->logic_wdt;

	if (zt_k02_enable_ctrl(p, 0))
		dev_err(p->dev, "remove disable wdt failed.\n");
	if (p->sysfs_group) {
		sysfs_remove_group(&p->dev->kobj, p->sysfs_group);
		p->sysfs_group = NULL;
	}
	if (p->feed_wdt_type == HRTIMER_TYPE) {
		// Cancelling in the other order would let a last timer expiry queue the work again.
		hrtimer_cancel(&p->hrtimer);
		cancel_work_sync(&p->feed_work);
	} else if (p->feed_wdt_type == THREAD_TYPE && p->thread) {
		kthread_stop(p->thread);
		p->thread = NULL;
	}
	if (p->config_mode == ZT_WDT_GPIO_MODE) {
		gpio_set_value_cansleep(g->gpio, !g->active_low);
		// A toggling line is handed back as an input, the direction in which it was requested.
		if (p->hw_algo == HW_ALGO_TOGGLE)
			gpio_direction_input(g->gpio);
		return;
	}
	l->state_val = !l->state_val;
	if (wdt_write(p, l->logic_func_mode, l->feed_dev_name, l->feed_reg,
		      l->state_val) < 0)
		dev_err(p->dev, "set wdt control reg error.\n");
}

static int zt_k02_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct zt_k02_priv_s *p;
	int ret;

	p = devm_kzalloc(dev, sizeof(*p), GFP_KERNEL);
	if (!p) {
		dev_err(dev, "devm_kzalloc failed.\n");
		return -ENOMEM;
	}
	p->dev = dev;
	if (dev->of_node) {
		ret = zt_k02_of_config(p, dev->of_node);
		if (ret) {
			dev_err(dev, "Failed to priv dts.\n");
			return -ENXIO;
		}
	} else if (zt_k02_pdata_config(p)) {
		dev_err(dev, "Failed to get platform data config.\n");
		return -ENXIO;
	}
	if (p->hw_algo >= ARRAY_SIZE(hw_algo_names)) {
		dev_err(dev, "hw_algo config error.must be toggle or level.\n");
		return -EINVAL;
	}
	/* a zero accuracy would divide every time-out by zero */
	if (!p->timer_accuracy) {
		dev_err(dev, "timer_accuracy of 0.\n");
		return -ENXIO;
	}
	if (p->config_mode == ZT_WDT_GPIO_MODE) {
		if (zt_k02_gpio_init(p)) {
			dev_err(dev, "init gpio mode wdt failed.\n");
			return -ENXIO;
		}
	} else if (p->config_mode == ZT_WDT_LOGIC_MODE) {
		if (!p->logic_wdt.feed_dev_name) {
			dev_err(dev, "init func mode wdt failed.\n");
			return -ENXIO;
		}
		// The level and eigenvalues algorithms keep this value as it is; toggling starts from it.
		p->logic_wdt.state_val = p->logic_wdt.active_val;
	} else {
		dev_err(dev, "unsupport %u config_mode, dts configure error.\n",
			p->config_mode);
		return -ENXIO;
	}
	mutex_init(&p->update_lock);
	ret = zt_k02_init_feeder(p);
	if (ret) {
		if (ret == -ENXIO)
			dev_err(dev, "init timer feed_wdt_type %u failed.\n",
				p->feed_wdt_type);
		return ret;
	}
	dev_info(dev, "register %s mode, config_mode %u, func_mode %u, %u ms overtime wdt success\n",
		 hw_algo_names[p->hw_algo], p->config_mode, p->priv_func_mode,
		 p->hw_margin);

	p->wdd.info = &zt_k02_ident;
	p->wdd.ops = &zt_k02_ops;
	// The core counts in whole seconds and the divisions round down: a margin of 1500 ms is
	// reported as 1, and an accuracy of 100 ms gives a maximum of 25.
	p->wdd.timeout = p->hw_margin / 1000;
	p->wdd.min_timeout = p->timer_accuracy / 1000;
	p->wdd.max_timeout = p->timer_accuracy * 255 / 1000;
	p->wdd.parent = dev;
	p->wdd.bootstatus = 0;
	// Set before registration, since the core may call the operations as soon as the device
	// exists.
	watchdog_set_drvdata(&p->wdd, p);
	// Must come before registration, when the core looks at this setting to arrange for the stop
	// at reboot.
	watchdog_stop_on_reboot(&p->wdd);
	// The sysfs handlers, remove and shutdown fetch the private structure from here.
	platform_set_drvdata(pdev, p);
	ret = watchdog_register_device(&p->wdd);
	if (ret) {
		dev_err(dev, "cannot register watchdog device (err=%d)\n", ret);
		dev_err(dev, "kernel watchdog sysfs register %u failed.\n",
			p->sysfs_index);
		// The feeder is already running by now, so failing here has to stop it as well.
		unregister_action(p);
		return -ENODEV;
	}
	if (p->sysfs_index == 255)
		return 0;
	if (p->sysfs_index >= ARRAY_SIZE(g_wdt_attr_match)) {
		dev_err(dev, "failed to find %u index wdt, return NULL.\n",
			p->sysfs_index);
		ret = -ENOMEM;
		goto unregister;
	}
	ret = sysfs_create_group(&dev->kobj, g_wdt_attr_match[p->sysfs_index]);
	if (ret) {
		dev_err(dev, "sysfs_create_group failed. ret:%d.\n", ret);
		ret = -ENOMEM;
		goto unregister;
	}
	p->sysfs_group = g_wdt_attr_match[p->sysfs_index];
	dev_info(dev, "sysfs create group success\n");
	dev_info(dev, "register %u index wdt sysfs success.\n", p->sysfs_index);
	return 0;
unregister:
	// Both sysfs failures end here, after registration, so the watchdog device is undone as well
	// as the feeder.
	watchdog_unregister_device(&p->wdd);
	unregister_action(p);
	return ret;
}

static int zt_k02_remove(struct platform_device *pdev)
{
	struct zt_k02_priv_s *p = platform_get_drvdata(pdev);

	dev_info(&pdev->dev, "enter remove wdt.\n");
	unregister_action(p);
	watchdog_unregister_device(&p->wdd);
	dev_info(&pdev->dev, "remove wdt finish.\n");
	return 0;
}

static void zt_k02_shutdown(struct platform_device *pdev)
{
	struct zt_k02_priv_s *p = platform_get_drvdata(pdev);

	if (!p)
		return;
	dev_info(&pdev->dev, "enter shutdown wdt.\n");
	unregister_action(p);
	dev_info(&pdev->dev, "shutdown wdt finish.\n");
}

// The empty entry ends the list.
static const struct of_device_id zt_k02_match[] = {
	{ .compatible = "zt_k02" },
	{}
};
MODULE_DEVICE_TABLE(of, zt_k02_match);

// Devices described by platform data have no compatible string and bind through the driver name
// instead.
static struct platform_driver zt_k02_driver = {
	.probe = zt_k02_probe,
	.remove = zt_k02_remove,
	.shutdown = zt_k02_shutdown,
	.driver = {
		.name = "zt_k02",
		.of_match_table = zt_k02_match,
	},
};
module_platform_driver(zt_k02_driver);

MODULE_DESCRIPTION("watchdog driver");
MODULE_LICENSE("GPL");
