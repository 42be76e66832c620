/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register character devices of maker G's window, I2C-slave and SPI-slave
 * drivers: a dynamic-minor misc device "/dev/<name>" per device, a table
 * of the module's devices by minor (what the exported accessors search by
 * path), seek within the register space, byte-addressed reads and writes
 * of at most 256 bytes at the file position, pieces and word order.  Each
 * module links its own copy and defines zt_regdev_desc.
 */
#ifndef ZT_REGDEV_H
#define ZT_REGDEV_H

#include <linux/completion.h>
#include <linux/fs.h>
#include <linux/miscdevice.h>
#include <linux/refcount.h>
#include <linux/types.h>

#define ZT_REGDEV_MINORS 256
#define ZT_REGDEV_MAX_XFER 256
#define ZT_REGDEV_NAME_LEN 64

struct zt_regdev {
	struct miscdevice misc;
	char name[ZT_REGDEV_NAME_LEN];
	u32 len;		/* bytes of the register space; 0: unbounded */
	struct device *dev;
	/* the device's own hold and one per open file; removal waits for 0 */
	refcount_t users;
	struct completion unused;
};

/*
 * What a module's devices do.  xfer moves @count bytes at @off, in the
 * direction @write, and returns the bytes moved or a negative errno.
 * what names the device
 * kind in the lines ("indirect dev", "i2c dev", "spi dev"); refuse_big
 * refuses a transfer of more than 256 bytes (else it is cut to 256);
 * bounded refuses positions past len; iter adds read_iter and write_iter
 * to the file operations, which reach the same code.
 *
 * The exported accessors: match_* are the lines (of the path) of a path
 * naming no device, fail_* those (of name, offset, count) of a failed
 * access, big_* those (of count, 256) of a count over 256, which is then
 * refused (NULL: no limit); call_count makes them return the count, or
 * -EINVAL on any failure, in place of the access's own result.
 */
struct zt_regdev_desc {
	ssize_t (*xfer)(struct zt_regdev *rd, bool write, u32 off, u8 *buf,
			size_t count);
	const char *what;
	const char *tag;
	const char *eol;
	const int *error;
	bool refuse_big;
	bool bounded;
	bool iter;		/* kernel-buffer reads and writes (read_iter) too */
	const char *match_read;
	const char *match_write;
	const char *fail_read;
	const char *fail_write;
	const char *big_read;
	const char *big_write;
	bool call_count;
};

extern const struct zt_regdev_desc zt_regdev_desc;

/*
 * Registers @rd (its name and len set) as "/dev/<name>" and enters it in
 * the table; -ENXIO when registration fails or the minor is 256 or above.
 * Device managed on @dev: removal deregisters it and clears its slot.
 */
int zt_regdev_add(struct device *dev, struct zt_regdev *rd);

/*
 * The device whose "/dev/<name>" is @path, searched in table order, with
 * the table locked until zt_regdev_put (so it is not removed under the
 * caller); NULL (unlocked) when none matches.
 */
struct zt_regdev *zt_regdev_get(const char *path);
void zt_regdev_put(void);

/*
 * An exported accessor: @count bytes at @offset of the device named by
 * @path, with the NULL, count and path checks (-EINVAL) and the result
 * rule of the module's description.
 */
int zt_regdev_call(bool write, const char *path, u32 offset, u8 *buf,
		   size_t count);

/* A module's move of one piece of @n bytes at @off. */
typedef int (*zt_regdev_piece_fn)(struct zt_regdev *rd, bool write, u32 off,
				  u8 *buf, size_t n);

/*
 * @len bytes at @off in pieces of at most @piece bytes (the last holds the
 * rest), each moved by @fn; the first failure ends it.
 */
int zt_regdev_pieces(struct zt_regdev *rd, bool write, u32 off, u8 *buf,
		     size_t len, u32 piece, zt_regdev_piece_fn fn);

/* Reverses the bytes of every @width-byte word of @buf (@len bytes). */
void zt_regdev_swap_words(u8 *buf, size_t len, unsigned int width);

__printf(3, 4)
void zt_regdev_err(const char *func, int line, const char *fmt, ...);
#define ZT_RD_ERR(fmt, ...) zt_regdev_err(__func__, __LINE__, fmt, ##__VA_ARGS__)

#endif /* ZT_REGDEV_H */
