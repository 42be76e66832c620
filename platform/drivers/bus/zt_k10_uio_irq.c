// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k10: one interrupt line, given directly or through a GPIO, handed to
 * user space as a UIO device.  The handler disables the line; user space
 * enables it again through the UIO device or the irq_enable file.
 */
#include <linux/gpio.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/property.h>
#include <linux/uio_driver.h>

// Passes one interrupt to user space, which must enable the line again after each event. Probe
// gets the interrupt number from a property or a GPIO and registers the UIO device, whose handler
// turns the line off when it fires. Writes to the UIO device and to irq_enable both end in
// qdv_set_line under the mutex. The enabled flag mirrors the state of the line, so that enable and
// disable calls of the kernel stay paired.
static int debug;
module_param(debug, int, 0644);
MODULE_PARM_DESC(debug, "bit 0 error lines, bit 3 trace lines");

#define QDV_ERR(fmt, ...)						\
	do {								\
		if (debug & 1)						\
			pr_err("[ERR][func:%s line:%d]  " fmt, __func__, \
			       __LINE__, ##__VA_ARGS__);		\
	} while (0)
// Bit 3 alone may not be enough: pr_debug prints only with DEBUG defined or dynamic debug turned
// on for the line.
#define QDV_VER(fmt, ...)						\
	do {								\
		if (debug & 8)						\
			pr_debug("[VER][func:%s line:%d]  " fmt, __func__, \
				 __LINE__, ##__VA_ARGS__);		\
	} while (0)

typedef struct qdv_irq_s {
	// Set only when the interrupt comes from a GPIO, as is irq_type.
	int gpio;
	int irq_type;
	struct uio_info qdv_irq_info;
	struct mutex lock;	/* stores; a disable waits for the handler */
	struct attribute_group attr_group;
	// Written by the handler without the mutex, hence the READ_ONCE and WRITE_ONCE accesses.
	bool enabled;
} qdv_irq_t;

static irqreturn_t qdv_genirq_handler(int irq, struct uio_info *info)
{
	qdv_irq_t *q = container_of(info, qdv_irq_t, qdv_irq_info);

	// The nosync form is required: disable_irq waits for running handlers and would here wait for
	// itself.
	disable_irq_nosync(irq);
	WRITE_ONCE(q->enabled, false);
	// This result makes the UIO core count the event and wake its readers.
	return IRQ_HANDLED;
}

/* Puts the line in the state asked for; nothing when it is in it. */
static void qdv_set_line(qdv_irq_t *q, bool on)
{
	// The kernel counts nested disables, so a repeated call would need a matching opposite one,
	// and a second enable would raise a warning.
	if (READ_ONCE(q->enabled) == on) {
		QDV_VER("irq already %s\n", on ? "enable" : "disable");
		return;
	}
	// Set before the line is enabled, because the handler can run at once and clear the flag. Set
	// afterwards, it would claim an enabled line that is off, and later enable requests would do
	// nothing.
	WRITE_ONCE(q->enabled, on);
	if (on)
		enable_irq(q->qdv_irq_info.irq);
	else
		disable_irq(q->qdv_irq_info.irq);
}

static int qdv_genirq_irqcontrol(struct uio_info *info, s32 irq_on)
{
	qdv_irq_t *q = container_of(info, qdv_irq_t, qdv_irq_info);

	mutex_lock(&q->lock);
	// The value turns into a bool, so any nonzero number enables the line; irq_enable takes just 0
	// and 1.
	qdv_set_line(q, irq_on);
	mutex_unlock(&q->lock);
	return 0;
}

static ssize_t irq_enable_store(struct device *dev,
				struct device_attribute *attr,
				const char *buf, size_t count)
{
	qdv_irq_t *q = dev_get_drvdata(dev);
	int val, ret;

	ret = kstrtoint(buf, 10, &val);
	if (ret)
		return ret;
	if (val < 0 || val > 1) {
		QDV_ERR("unsupport val:%d \n", val);
		return -EINVAL;
	}
	mutex_lock(&q->lock);
	qdv_set_line(q, val);
	mutex_unlock(&q->lock);
	return count;
}
static DEVICE_ATTR_WO(irq_enable);

static struct attribute *qdv_irq_attrs[] = {
	&dev_attr_irq_enable.attr,
	NULL,
};

static int qdv_irq_line(struct device *dev, qdv_irq_t *q)
{
	u32 line, gpio, type;
	int ret1, ret2, irq;

	// A number given directly is used as it is, and the GPIO and trigger type properties are not
	// read.
	ret1 = device_property_read_u32(dev, "pirq-line", &line);
	if (!ret1)
		return line;
	ret2 = device_property_read_u32(dev, "gpio", &gpio);
	if (ret2) {
		dev_err(dev, "no define irq num. ret2:%d, ret1:%d.\n", ret2,
			ret1);
		return -ENXIO;
	}
	q->gpio = gpio;
	// The GPIO is released together with the device, so remove has no step for it.
	ret1 = devm_gpio_request_one(dev, gpio, GPIOF_IN, "GPIOA");
	if (ret1)
		return ret1;
	irq = gpio_to_irq(gpio);
	if (irq < 0)
		return irq;
	ret2 = device_property_read_u32(dev, "irq_type", &type);
	if (ret2) {
		dev_err(dev, "no define irq type. ret:%d, ret1:%d.\n", ret2,
			ret1);
		return -ENXIO;
	}
	q->irq_type = type;
	irq_set_irq_type(irq, type);
	return irq;
}

static int qdv_irq_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	qdv_irq_t *q;
	int irq, ret;

	q = devm_kzalloc(dev, sizeof(*q), GFP_KERNEL);
	if (!q) {
		dev_err(dev, "qdv_irq_t kzalloc failed.\n");
		return -ENOMEM;
	}
	irq = qdv_irq_line(dev, q);
	if (irq < 0)
		return irq;
	mutex_init(&q->lock);
	// Set before registration, since the UIO core requests the interrupt there, which leaves it
	// enabled, and the handler may run before the call returns.
	q->enabled = true;
	q->qdv_irq_info.name = "uio-irq";
	q->qdv_irq_info.version = "1.0";
	q->qdv_irq_info.irq = irq;
	q->qdv_irq_info.irq_flags = IRQF_SHARED;
	q->qdv_irq_info.handler = qdv_genirq_handler;
	q->qdv_irq_info.irqcontrol = qdv_genirq_irqcontrol;
	// Has to come before the file is created, because irq_enable_store reads it.
	platform_set_drvdata(pdev, q);
	ret = uio_register_device(dev, &q->qdv_irq_info);
	if (ret) {
		dev_err(dev, "uio register failed.\n");
		return -ENODEV;
	}
	q->attr_group.attrs = qdv_irq_attrs;
	ret = sysfs_create_group(&dev->kobj, &q->attr_group);
	if (ret) {
		dev_err(dev, "sysfs_create_group failed. ret:%d.\n", ret);
		// The UIO device is already live here and would outlast the memory of q if it stayed
		// registered.
		uio_unregister_device(&q->qdv_irq_info);
		return ret;
	}
	QDV_VER("uio irq %d registered\n", irq);
	return 0;
}

static int qdv_irq_remove(struct platform_device *pdev)
{
	qdv_irq_t *q = platform_get_drvdata(pdev);

	// The file goes first, so no store can reach the line after the UIO core has freed the
	// interrupt.
	sysfs_remove_group(&pdev->dev.kobj, &q->attr_group);
	uio_unregister_device(&q->qdv_irq_info);
	return 0;
}

static const struct of_device_id qdv_irq_match[] = {
	{ .compatible = "uio-irq" },
	{}
};
MODULE_DEVICE_TABLE(of, qdv_irq_match);

static struct platform_driver qdv_irq_driver = {
	.probe = qdv_irq_probe,
	.remove = qdv_irq_remove,
	.driver = {
		.name = "uio-irq",
		.of_match_table = qdv_irq_match,
	},
};
module_platform_driver(qdv_irq_driver);

MODULE_LICENSE("GPL");
