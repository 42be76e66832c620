// SPDX-License-Identifier: GPL-2.0
/*
 * spi_client: test-only SPI device on a controller found by bus number,
 * for driving a controller's transfers from a suite.  Never part of a
 * deliverable.
 *
 * debugfs spi_client/cmd: "add BUS CS MODE SPEED" adds the device (the
 * answer is the controller's setup result), "tx LEN [SPEED]" sends LEN
 * bytes 0x01, 0x02, ..., "rx LEN [SPEED]" receives, "dup LEN [SPEED]"
 * does both, "del" removes it; reading gives "ret N[ data HEX]".
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/spi/spi.h>
#include <linux/string.h>

#include "zt_k15.h"

#define SC_MAX 64

static struct spi_device *sc_dev;
static DEFINE_MUTEX(sc_lock);	/* the device and the answer */
static char sc_answer[2 * SC_MAX + 32];
static struct dentry *sc_dir;

static int sc_add(int bus, int cs, int mode, int speed)
{
	struct spi_controller *ctlr = zt_k15_busnum_to_master(bus);
	struct spi_device *spi;
	int ret;

	if (!ctlr)
		return -ENODEV;
	spi = spi_alloc_device(ctlr);
	put_device(&ctlr->dev);
	if (!spi)
		return -ENOMEM;
	spi->chip_select = cs;
	spi->mode = mode;
	spi->max_speed_hz = speed;
	strscpy(spi->modalias, "spi-client", sizeof(spi->modalias));
	ret = spi_add_device(spi);
	if (ret) {
		spi_dev_put(spi);
		return ret;
	}
	sc_dev = spi;
	return 0;
}

static int sc_xfer(const char *kind, int len, int speed, u8 *rx)
{
	u8 tx[SC_MAX];
	struct spi_transfer t = { .len = len, .speed_hz = speed };
	int i;

	if (!sc_dev || len <= 0 || len > SC_MAX)
		return -EINVAL;
	for (i = 0; i < len; i++)
		tx[i] = i + 1;
	if (strcmp(kind, "rx"))
		t.tx_buf = tx;
	if (strcmp(kind, "tx"))
		t.rx_buf = rx;
	return spi_sync_transfer(sc_dev, &t, 1);
}

static ssize_t sc_cmd_write(struct file *file, const char __user *ubuf,
			    size_t count, loff_t *ppos)
{
	char buf[64], kind[8];
	int a = 0, b = 0, c = 0, d = 0, n, ret, i, len;
	u8 rx[SC_MAX] = { 0 };

	if (count >= sizeof(buf) || copy_from_user(buf, ubuf, count))
		return -EINVAL;
	buf[count] = '\0';
	n = sscanf(buf, "%7s %i %i %i %i", kind, &a, &b, &c, &d);
	if (n < 1)
		return -EINVAL;
	mutex_lock(&sc_lock);
	if (!strcmp(kind, "add") && n == 5 && !sc_dev) {
		ret = sc_add(a, b, c, d);
	} else if (!strcmp(kind, "del") && sc_dev) {
		spi_unregister_device(sc_dev);
		sc_dev = NULL;
		ret = 0;
	} else if (n >= 2) {
		ret = sc_xfer(kind, a, n > 2 ? b : 0, rx);
	} else {
		ret = -EINVAL;
	}
	len = scnprintf(sc_answer, sizeof(sc_answer), "ret %d", ret);
	if (!ret && n >= 2 && strcmp(kind, "tx") && strcmp(kind, "add")) {
		len += scnprintf(sc_answer + len, sizeof(sc_answer) - len,
				 " data ");
		for (i = 0; i < a && i < SC_MAX; i++)
			len += scnprintf(sc_answer + len,
					 sizeof(sc_answer) - len, "%02x", rx[i]);
	}
	mutex_unlock(&sc_lock);
	return count;
}

static ssize_t sc_cmd_read(struct file *file, char __user *ubuf, size_t count,
			   loff_t *ppos)
{
	char out[sizeof(sc_answer) + 1];
	size_t n;

	mutex_lock(&sc_lock);
	n = scnprintf(out, sizeof(out), "%s\n", sc_answer);
	mutex_unlock(&sc_lock);
	return simple_read_from_buffer(ubuf, count, ppos, out, n);
}

static const struct file_operations sc_cmd_fops = {
	.owner = THIS_MODULE,
	.read = sc_cmd_read,
	.write = sc_cmd_write,
};

static int __init sc_init(void)
{
	sc_dir = debugfs_create_dir("spi_client", NULL);
	debugfs_create_file("cmd", 0600, sc_dir, NULL, &sc_cmd_fops);
	return 0;
}

static void __exit sc_exit(void)
{
	debugfs_remove_recursive(sc_dir);
	if (sc_dev)
		spi_unregister_device(sc_dev);
}

module_init(sc_init);
module_exit(sc_exit);
MODULE_DESCRIPTION("test SPI device driving a controller");
MODULE_LICENSE("GPL");
