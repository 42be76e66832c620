/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Register access of maker G's drivers: a register device named by path
 * and a mode number that picks the accessor pair moving the bytes.  Each
 * module links its own copy of the dispatch and defines zt_access_desc,
 * its table of permitted modes: only the providers it names become its
 * module dependencies.  File mode is served here.
 */
#ifndef ZT_ACCESS_H
#define ZT_ACCESS_H

#include <linux/types.h>

#include "cpld_frame.h"

/* Access modes of the family (the watchdog numbers its own). */
enum zt_func_mode {
	ZT_MODE_I2C = 1,
	ZT_MODE_FILE = 2,
	ZT_MODE_PCIE = 3,
	ZT_MODE_IO = 4,
	ZT_MODE_SPI = 5,
	ZT_MODE_INDIRECT = 6,
	ZT_MODE_COUNT
};

/*
 * One accessor: @count bytes between @buf and the registers from @offset
 * of the device @path.  Negative on failure, else the bytes moved.
 */
typedef int (*device_func_read)(const char *path, uint32_t offset,
				uint8_t *buf, size_t count);
typedef int (*device_func_write)(const char *path, uint32_t offset,
				 uint8_t *buf, size_t count);

struct zt_func_pair {
	device_func_read read;
	device_func_write write;
};

/*
 * A module's access table and log lines.  modes[n] is the pair of mode n; a
 * missing member is a mode the module refuses in that direction.  The
 * texts are formats of the mode number; *error gates the error lines, which
 * open with "[tag][ERR][func:%s line:%d]" and eol.
 */
struct zt_access {
	const struct zt_func_pair *modes;
	unsigned int nmodes;
	const char *bad_read;
	const char *bad_write;
	const char *tag;
	const char *eol;
	const int *error;
	bool addr_dec;		/* file-mode lines print the address in decimal */
};

extern const struct zt_access zt_access_desc;

/* The exporting modules' accessor pairs. */
int i2c_device_func_read(const char *path, uint32_t offset, uint8_t *buf,
			 size_t count);
int i2c_device_func_write(const char *path, uint32_t offset, uint8_t *buf,
			  size_t count);
int pcie_device_func_read(const char *path, uint32_t offset, uint8_t *buf,
			  size_t count);
int pcie_device_func_write(const char *path, uint32_t offset, uint8_t *buf,
			   size_t count);
int io_device_func_read(const char *path, uint32_t offset, uint8_t *buf,
			size_t count);
int io_device_func_write(const char *path, uint32_t offset, uint8_t *buf,
			 size_t count);
int spi_device_func_read(const char *path, uint32_t offset, uint8_t *buf,
			 size_t count);
int spi_device_func_write(const char *path, uint32_t offset, uint8_t *buf,
			  size_t count);
int indirect_device_func_read(const char *path, uint32_t offset, uint8_t *buf,
			      size_t count);
int indirect_device_func_write(const char *path, uint32_t offset, uint8_t *buf,
			       size_t count);

/*
 * File mode: @count bytes (at most 0x7ffff000) at file position @offset of
 * @path through a kernel-memory iterator; a write is synced (data only).
 * The byte count, or -1 after an open or transfer failure, which is logged.
 */
int zt_file_read(const char *path, uint32_t offset, uint8_t *buf,
		 size_t count);
int zt_file_write(const char *path, uint32_t offset, uint8_t *buf,
		  size_t count);

/*
 * Dispatch by mode: the pair's result unchanged, or -EINVAL with the
 * module's line for a mode outside its table.
 */
int zt_read(u32 mode, const char *path, u32 offset, u8 *buf, size_t count);
int zt_write(u32 mode, const char *path, u32 offset, u8 *buf, size_t count);

/* Mode @mode's pair in the module's table, or NULL outside it. */
const struct zt_func_pair *zt_access_pair(u32 mode);

/*
 * Sets @bus up as the frame's by-path back-end on @path with mode @mode's
 * pair (either direction may be absent); -EINVAL with the module's line
 * when the mode has neither.
 */
int zt_access_bus(u32 mode, const char *path, struct cpld_bus *bus);

/* Error line of the module's log convention. */
__printf(3, 4)
void zt_access_err(const char *func, int line, const char *fmt, ...);

#define ZT_ACC_ERR(fmt, ...) zt_access_err(__func__, __LINE__, fmt, ##__VA_ARGS__)

#endif /* ZT_ACCESS_H */
