// SPDX-License-Identifier: GPL-2.0
/*
 * spi_fpga: test-only SPI controller with one FPGA slave on chip select
 * 0, speaking the register protocol of maker G's SPI FPGAs: 0x03 and the
 * address (most significant byte first, awidth bytes), then the data
 * clocked out; 0x02, the address and the data to store.  Never part of a
 * deliverable.
 *
 * Parameters: bus (bus number, default 3), awidth (address bytes, 2).
 * debugfs (spi_fpga/):
 *   mem   64 KiB of registers
 *   log   the bytes sent in each message, in hex, one line each; writing
 *         anything clears it
 *   fail  nonzero: messages fail with -EIO
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/spi/spi.h>
#include <linux/vmalloc.h>

#define SF_MEM 0x10000
#define SF_LOG_LINES 256
#define SF_LINE 100

static int bus = 3;
module_param(bus, int, 0444);
MODULE_PARM_DESC(bus, "SPI bus number");
static int awidth = 2;
module_param(awidth, int, 0444);
MODULE_PARM_DESC(awidth, "address bytes of the slave");

static u8 *sf_mem;
static char (*sf_log)[SF_LINE];
static unsigned int sf_log_count;
static u32 sf_fail;
static DEFINE_MUTEX(sf_lock);	/* memory and log */
static struct platform_device *sf_pdev;
static struct spi_controller *sf_ctlr;
static struct dentry *sf_dir;

static void sf_log_bytes(const u8 *b, unsigned int n)
{
	char *line;
	unsigned int i, len = 0;

	if (sf_log_count >= SF_LOG_LINES)
		return;
	line = sf_log[sf_log_count++];
	for (i = 0; i < n && len + 3 < SF_LINE; i++)
		len += scnprintf(line + len, SF_LINE - len, "%s%02x",
				 i ? " " : "", b[i]);
	line[len] = '\0';
}

static int sf_transfer(struct spi_controller *ctlr, struct spi_message *msg)
{
	u8 sent[8 + 256 + 8];
	unsigned int n = 0, i, pos = 0, hdr = 1 + awidth, done = 0;
	struct spi_transfer *t;
	int ret = 0;

	mutex_lock(&sf_lock);
	if (READ_ONCE(sf_fail)) {
		ret = -EIO;
		goto out;
	}
	list_for_each_entry(t, &msg->transfers, transfer_list) {
		const u8 *tx = t->tx_buf;
		u8 *rx = t->rx_buf;

		for (i = 0; i < t->len; i++, done++) {
			u8 b = tx ? tx[i] : 0;

			if (n < sizeof(sent) && (tx || done < hdr))
				sent[n++] = b;
			if (done > 0 && done < hdr)
				pos = pos << 8 | b;
			if (done < hdr)
				continue;
			if (sent[0] == 0x02 && tx)
				sf_mem[pos++ % SF_MEM] = b;
			else if (sent[0] == 0x03 && rx)
				rx[i] = sf_mem[pos++ % SF_MEM];
		}
		msg->actual_length += t->len;
	}
	sf_log_bytes(sent, n);
out:
	mutex_unlock(&sf_lock);
	msg->status = ret;
	spi_finalize_current_message(ctlr);
	return ret;
}

/* The controller with a reference, for the suites' device data. */
struct spi_controller *spi_fpga_get(void);
struct spi_controller *spi_fpga_get(void)
{
	get_device(&sf_ctlr->dev);
	return sf_ctlr;
}
EXPORT_SYMBOL_GPL(spi_fpga_get);

static ssize_t sf_mem_read(struct file *f, char __user *u, size_t c,
			   loff_t *p)
{
	ssize_t ret;

	mutex_lock(&sf_lock);
	ret = simple_read_from_buffer(u, c, p, sf_mem, SF_MEM);
	mutex_unlock(&sf_lock);
	return ret;
}

static ssize_t sf_mem_write(struct file *f, const char __user *u, size_t c,
			    loff_t *p)
{
	ssize_t ret;

	mutex_lock(&sf_lock);
	ret = simple_write_to_buffer(sf_mem, SF_MEM, p, u, c);
	mutex_unlock(&sf_lock);
	return ret;
}

static const struct file_operations sf_mem_fops = {
	.owner = THIS_MODULE,
	.read = sf_mem_read,
	.write = sf_mem_write,
	.llseek = default_llseek,
};

static int sf_log_show(struct seq_file *m, void *v)
{
	unsigned int i;

	mutex_lock(&sf_lock);
	for (i = 0; i < sf_log_count; i++)
		seq_printf(m, "%s\n", sf_log[i]);
	mutex_unlock(&sf_lock);
	return 0;
}

static int sf_log_open(struct inode *inode, struct file *file)
{
	return single_open(file, sf_log_show, NULL);
}

static ssize_t sf_log_write(struct file *f, const char __user *u, size_t c,
			    loff_t *p)
{
	mutex_lock(&sf_lock);
	sf_log_count = 0;
	mutex_unlock(&sf_lock);
	return c;
}

static const struct file_operations sf_log_fops = {
	.owner = THIS_MODULE,
	.open = sf_log_open,
	.read = seq_read,
	.write = sf_log_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int __init sf_init(void)
{
	int ret;

	sf_mem = vzalloc(SF_MEM);
	sf_log = vzalloc(SF_LOG_LINES * SF_LINE);
	if (!sf_mem || !sf_log) {
		ret = -ENOMEM;
		goto free;
	}
	sf_pdev = platform_device_register_simple("spi_fpga", -1, NULL, 0);
	if (IS_ERR(sf_pdev)) {
		ret = PTR_ERR(sf_pdev);
		goto free;
	}
	sf_ctlr = spi_alloc_master(&sf_pdev->dev, 0);
	if (!sf_ctlr) {
		ret = -ENOMEM;
		goto unreg;
	}
	sf_ctlr->bus_num = bus;
	sf_ctlr->num_chipselect = 1;
	sf_ctlr->mode_bits = SPI_CPHA | SPI_CPOL;
	sf_ctlr->transfer_one_message = sf_transfer;
	ret = spi_register_controller(sf_ctlr);
	if (ret) {
		spi_controller_put(sf_ctlr);
		goto unreg;
	}
	sf_dir = debugfs_create_dir("spi_fpga", NULL);
	debugfs_create_file("mem", 0600, sf_dir, NULL, &sf_mem_fops);
	debugfs_create_file("log", 0600, sf_dir, NULL, &sf_log_fops);
	debugfs_create_u32("fail", 0600, sf_dir, &sf_fail);
	return 0;
unreg:
	platform_device_unregister(sf_pdev);
free:
	vfree(sf_mem);
	vfree(sf_log);
	return ret;
}

static void __exit sf_exit(void)
{
	debugfs_remove_recursive(sf_dir);
	spi_unregister_controller(sf_ctlr);
	platform_device_unregister(sf_pdev);
	vfree(sf_mem);
	vfree(sf_log);
}

module_init(sf_init);
module_exit(sf_exit);
MODULE_DESCRIPTION("test SPI controller with an FPGA register slave");
MODULE_LICENSE("GPL");
