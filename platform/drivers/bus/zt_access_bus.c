// SPDX-License-Identifier: GPL-2.0
/*
 * Register access of maker G's drivers on the attribute frame's by-path
 * back-end, for the drivers built on the frame.
 */
#include <linux/string.h>

#include "zt_access.h"

/* A direction the mode lacks answers as the dispatch would. */
static int zt_no_read(const char *path, uint32_t offset, uint8_t *buf,
		      size_t count)
{
	return -EINVAL;
}

static int zt_no_write(const char *path, uint32_t offset, uint8_t *buf,
		       size_t count)
{
	return -EINVAL;
}

int zt_access_bus(u32 mode, const char *path, struct cpld_bus *bus)
{
	const struct zt_func_pair *p = zt_access_pair(mode);

	if (!p || (!p->read && !p->write)) {
		ZT_ACC_ERR(zt_access_desc.bad_read, mode);
		return -EINVAL;
	}
	memset(bus, 0, sizeof(*bus));
	bus->ops = &cpld_access_path;
	bus->path = path;
	bus->path_read = p->read ?: zt_no_read;
	bus->path_write = p->write ?: zt_no_write;
	return 0;
}
