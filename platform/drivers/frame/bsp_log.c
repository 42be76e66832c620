// SPDX-License-Identifier: GPL-2.0
/* Register-access log flags and the "bsp_debug" switch. */
#include <linux/kernel.h>
#include <linux/sysfs.h>

#include "bsp_log.h"

u8 enable_log_read = LOG_DISABLE;
u8 enable_log_write = LOG_DISABLE;
char bsp_debug[2] = "0";

ssize_t bsp_debug_show(char *buf)
{
	_bsp_log(LOG_READ, KERN_INFO "%s:%s[%d]: reg_val=%s\r\n",
		 kbasename(__FILE__), __func__, __LINE__, bsp_debug);
	return sysfs_emit(buf, "%s", bsp_debug);
}

ssize_t bsp_debug_store(const char *buf, size_t count)
{
	u8 mode;

	if (!count)
		return -EINVAL;
	bsp_debug[0] = buf[0];
	bsp_debug[1] = '\0';
	_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg_val=%s\r\n",
		 kbasename(__FILE__), __func__, __LINE__, bsp_debug);
	if (kstrtou8(buf, 0, &mode))
		return -EINVAL;
	switch (mode) {
	case 0:
		WRITE_ONCE(enable_log_read, LOG_DISABLE);
		WRITE_ONCE(enable_log_write, LOG_DISABLE);
		break;
	case 1:
		WRITE_ONCE(enable_log_read, LOG_ENABLE);
		WRITE_ONCE(enable_log_write, LOG_ENABLE);
		break;
	case 2:
		WRITE_ONCE(enable_log_read, LOG_ENABLE);
		WRITE_ONCE(enable_log_write, LOG_DISABLE);
		break;
	case 3:
		WRITE_ONCE(enable_log_read, LOG_DISABLE);
		WRITE_ONCE(enable_log_write, LOG_ENABLE);
		break;
	default:
		return -EINVAL;
	}
	return count;
}
