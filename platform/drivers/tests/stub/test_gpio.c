// SPDX-License-Identifier: GPL-2.0
/*
 * test_gpio: test-only GPIO controller with input levels and interrupts
 * driven from debugfs and a timed log of its outputs, for drivers that find
 * a chip by label.  Never part of a deliverable.
 *
 * debugfs (test_gpio/):
 *   levels   input levels, one bit per line; a write raises the interrupt
 *            of every line whose change matches its trigger (nested in
 *            the writer's thread, or with hardirq=1 as a hard interrupt)
 *   outputs  "<ms> <line> <0|1>" per output change, ms since load
 */
#include <linux/debugfs.h>
#include <linux/gpio/driver.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>

// Models a GPIO chip in memory: one bit per line in a few 32-bit words, guarded by tg_lock.
// Consumers reach it through the gpiolib callbacks, which read the words or change them and log
// outputs. A test plays the outside world by writing new input levels, which are compared with the
// old ones and turned into interrupts for lines with a matching trigger. The trigger must be set
// before the level change, as nothing is raised later for a change already stored.
#define TG_LINES 32
#define TG_LOG_LEN 1024

static char *label = "test-gpio";
module_param(label, charp, 0444);
MODULE_PARM_DESC(label, "label of the chip");
static int ngpio = 16;
module_param(ngpio, int, 0444);
MODULE_PARM_DESC(ngpio, "lines of the chip (1-32)");
static bool hardirq;
module_param(hardirq, bool, 0444);
MODULE_PARM_DESC(hardirq, "interrupts in hard-interrupt context, as a chipset's, not nested");

struct tg_out {
	u64 ms;
	u8 line;
	u8 val;
};

static struct gpio_chip tg_chip;
static DEFINE_MUTEX(tg_lock);
static u32 tg_levels, tg_out_val, tg_is_out;
static unsigned int tg_irq_type[TG_LINES];
static struct tg_out tg_log[TG_LOG_LEN];
static unsigned int tg_log_count;
static u64 tg_epoch;
static struct dentry *tg_dir;

static int tg_get(struct gpio_chip *gc, unsigned int line)
{
	int v;

	mutex_lock(&tg_lock);
	v = (BIT(line) & tg_is_out ? tg_out_val : tg_levels) >> line & 1;
	mutex_unlock(&tg_lock);
	return v;
}

static void tg_set(struct gpio_chip *gc, unsigned int line, int value)
{
	mutex_lock(&tg_lock);
	if (value)
		tg_out_val |= BIT(line);
	else
		tg_out_val &= ~BIT(line);
	// Every call is logged, even one that repeats the value. Once 1024 entries are used, later
	// ones are dropped, but tg_out_val still follows.
	if (tg_log_count < TG_LOG_LEN) {
		tg_log[tg_log_count].ms = ktime_to_ms(ktime_get()) - tg_epoch;
		tg_log[tg_log_count].line = line;
		tg_log[tg_log_count].val = !!value;
		tg_log_count++;
	}
	mutex_unlock(&tg_lock);
}

static int tg_get_direction(struct gpio_chip *gc, unsigned int line)
{
	return BIT(line) & tg_is_out ? GPIO_LINE_DIRECTION_OUT :
				       GPIO_LINE_DIRECTION_IN;
}

static int tg_input(struct gpio_chip *gc, unsigned int line)
{
	mutex_lock(&tg_lock);
	tg_is_out &= ~BIT(line);
	mutex_unlock(&tg_lock);
	return 0;
}

static int tg_output(struct gpio_chip *gc, unsigned int line, int value)
{
	// The value is stored before the direction flips, so a reader never sees an old output value.
	// tg_set takes tg_lock itself, hence the second locked section here.
	tg_set(gc, line, value);
	mutex_lock(&tg_lock);
	tg_is_out |= BIT(line);
	mutex_unlock(&tg_lock);
	return 0;
}

/* A masked or disabled line is left alone by handle_nested_irq. */
static void tg_irq_mask(struct irq_data *d)
{
	gpiochip_disable_irq(&tg_chip, irqd_to_hwirq(d));
}

static void tg_irq_unmask(struct irq_data *d)
{
	gpiochip_enable_irq(&tg_chip, irqd_to_hwirq(d));
}

static int tg_irq_set_type(struct irq_data *d, unsigned int type)
{
	// Only recorded here; tg_levels_write consults it. Level triggers fire once, at the change to
	// that level, not for as long as it lasts.
	tg_irq_type[irqd_to_hwirq(d)] = type & IRQ_TYPE_SENSE_MASK;
	return 0;
}

// gpiolib does not patch its hooks into an immutable chip, so mask and unmask must call
// gpiochip_disable_irq and gpiochip_enable_irq themselves.
static const struct irq_chip tg_irq_chip = {
	.name = "test-gpio",
	.irq_mask = tg_irq_mask,
	.irq_unmask = tg_irq_unmask,
	.irq_set_type = tg_irq_set_type,
	.flags = IRQCHIP_IMMUTABLE,
	GPIOCHIP_IRQ_RESOURCE_HELPERS,
};

static ssize_t tg_levels_write(struct file *file, const char __user *ubuf,
			       size_t count, loff_t *ppos)
{
	unsigned long fire = 0;
	unsigned int line, type;
	u32 v, rose, fell;
	int ret;

	ret = kstrtou32_from_user(ubuf, count, 0, &v);
	if (ret)
		return ret;
	mutex_lock(&tg_lock);
	// With levels 0x5 and 0x6 written, rose is 0x2 and fell is 0x1; bit 2 stays high and raises
	// nothing.
	rose = v & ~tg_levels;
	fell = tg_levels & ~v;
	tg_levels = v;
	for (line = 0; line < tg_chip.ngpio; line++) {
		type = tg_irq_type[line];
		if (((rose & BIT(line)) &&
		     (type & (IRQ_TYPE_EDGE_RISING | IRQ_TYPE_LEVEL_HIGH))) ||
		    ((fell & BIT(line)) &&
		     (type & (IRQ_TYPE_EDGE_FALLING | IRQ_TYPE_LEVEL_LOW))))
			fire |= BIT(line);
	}
	// Dropped before any handler runs: one that reads its line through tg_get would otherwise
	// deadlock on this mutex.
	mutex_unlock(&tg_lock);
	/* nested interrupts: the handlers run here, in the writer's thread */
	for_each_set_bit(line, &fire, TG_LINES) {
		// Zero means the line has no interrupt mapped, and it is skipped.
		unsigned int irq = irq_find_mapping(tg_chip.irq.domain, line);

		if (irq && hardirq)
			generic_handle_irq_safe(irq);
		else if (irq)
			handle_nested_irq(irq);
	}
	return count;
}

static ssize_t tg_levels_read(struct file *file, char __user *ubuf,
			      size_t count, loff_t *ppos)
{
	char buf[16];
	int len = scnprintf(buf, sizeof(buf), "0x%08x\n", READ_ONCE(tg_levels));

	return simple_read_from_buffer(ubuf, count, ppos, buf, len);
}

static const struct file_operations tg_levels_fops = {
	.owner = THIS_MODULE,
	.read = tg_levels_read,
	.write = tg_levels_write,
};

static int tg_outputs_show(struct seq_file *m, void *v)
{
	unsigned int i;

	mutex_lock(&tg_lock);
	for (i = 0; i < tg_log_count; i++)
		seq_printf(m, "%llu %u %u\n", tg_log[i].ms, tg_log[i].line,
			   tg_log[i].val);
	mutex_unlock(&tg_lock);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(tg_outputs);

static int __init tg_init(void)
{
	struct gpio_irq_chip *girq = &tg_chip.irq;
	int ret;

	if (ngpio < 1 || ngpio > TG_LINES)
		return -EINVAL;
	tg_epoch = ktime_to_ms(ktime_get());
	tg_chip.label = label;
	tg_chip.owner = THIS_MODULE;
	tg_chip.base = -1;
	tg_chip.ngpio = ngpio;
	tg_chip.can_sleep = !hardirq;
	tg_chip.get = tg_get;
	tg_chip.set = tg_set;
	tg_chip.get_direction = tg_get_direction;
	tg_chip.direction_input = tg_input;
	tg_chip.direction_output = tg_output;
	gpio_irq_chip_set_chip(girq, &tg_irq_chip);
	girq->handler = handle_simple_irq;
	girq->default_type = IRQ_TYPE_NONE;
	// Marks the interrupts as nested, which is what handle_nested_irq in tg_levels_write relies
	// on.
	girq->threaded = !hardirq;
	ret = gpiochip_add_data(&tg_chip, NULL);
	if (ret)
		return ret;
	tg_dir = debugfs_create_dir("test_gpio", NULL);
	debugfs_create_file("levels", 0600, tg_dir, NULL, &tg_levels_fops);
	debugfs_create_file("outputs", 0400, tg_dir, NULL, &tg_outputs_fops);
	return 0;
}

static void __exit tg_exit(void)
{
	// The files go first, so no write to levels can still look up interrupts in a removed chip.
	debugfs_remove_recursive(tg_dir);
	gpiochip_remove(&tg_chip);
}

module_init(tg_init);
module_exit(tg_exit);
MODULE_DESCRIPTION("Test-only GPIO controller driven from debugfs");
MODULE_LICENSE("GPL");
