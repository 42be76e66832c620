/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Shared part of the qzctl_sim stand-in: the register files, the logs and
 * the device models behind the simulated SPI chip selects.
 */
#ifndef QZCTL_SIM_H
#define QZCTL_SIM_H

#include <linux/debugfs.h>
#include <linux/kobject.h>
#include <linux/mutex.h>
#include <linux/spi/spi.h>
#include <linux/sysfs.h>

#define QS_MAX_PCONS 4

struct qs_pcon_desc {
	u8 index;
	u8 bus;
	u8 cs;
	u8 channels;
};

struct qs_card {
	int type;
	int count;
	struct qs_pcon_desc pcons[QS_MAX_PCONS];
};

struct qs_file {
	struct kobj_attribute attr;
	struct kobject *kobj;
	char path[48];
	u32 value;
	u32 max;                  /* the register's width: larger values are refused */
	bool fail_read, fail_write, absent;
	u32 samples[16];
	unsigned int nsamples, next_sample;
	struct qs_file **channel; /* the channel's files, for set-points */
	int reg;                  /* index in qs_channel_regs, or -1 */
};

#define QS_LOG_MAX (1 << 20)

struct qs_log {
	char *buf;
	size_t len;
};

/* A memory image in debugfs, read and written at any offset. */
struct qs_blob {
	u8 *data;
	size_t size;
};

/* Held around every register access, SPI message and debugfs command. */
extern struct mutex qs_lock;
extern struct qs_log qs_spi_log;
extern struct dentry *qs_debugfs;
extern const struct qs_card *qs_card;

/* debugfs files: a log (private data a struct qs_log; a write clears it)
 * and a memory image (a struct qs_blob). */
extern const struct file_operations qs_log_fops, qs_blob_fops;

__printf(2, 3) void qs_log_add(struct qs_log *log, const char *fmt, ...);
/*
 * Shifts a message through a device byte by byte, the chip select held:
 * byte() gets each byte sent (0 where a transfer only reads) and returns
 * the byte shifted out.  Gives the message's length.
 */
unsigned int qs_spi_shift(struct spi_message *msg, u8 (*byte)(void *ctx, unsigned int pos, u8 in),
			  void *ctx);
struct qs_file *qs_find(const char *path);

/*
 * Device models on chip selects.  A model's transfer returns false when the
 * chip select is not its own, else serves the whole message (every transfer
 * as one stream while the chip select is held) and sets *status.  A model's
 * command returns -ENOENT for a command it does not know.  All run under
 * qs_lock.
 */
int qs_nvr_init(void);
void qs_nvr_exit(void);
bool qs_nvr_transfer(unsigned int bus, unsigned int cs, struct spi_message *msg, int *status);
int qs_nvr_command(const char *cmd, const char *target, char *args);
int qs_clock_init(void);
void qs_clock_exit(void);
bool qs_clock_transfer(unsigned int bus, unsigned int cs, struct spi_message *msg, int *status);
int qs_clock_command(const char *cmd, const char *target, char *args);

#endif
