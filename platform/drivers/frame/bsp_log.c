// SPDX-License-Identifier: GPL-2.0
/* Register-access log flags and the "bsp_debug" switch. */
#include <linux/kernel.h>
#include <linux/sysfs.h>

#include "bsp_log.h"

// Holds the module's log flags and the switch behind them. bsp_debug_store keeps one character for
// bsp_debug_show and hands the parsed number to bsp_log_mode, which takes the read and write flags
// from a table; enable_log_sys is not changed by the switch.
u8 enable_log_read = LOG_DISABLE;
u8 enable_log_write = LOG_DISABLE;
u8 enable_log_sys = LOG_ENABLE;
char bsp_debug[2] = "0";

ssize_t bsp_debug_show(char *buf)
{
	_bsp_log(LOG_READ, KERN_INFO "%s:%s[%d]: reg_val=%s\r\n",
		 kbasename(__FILE__), __func__, __LINE__, bsp_debug);
	return sysfs_emit(buf, "%s", bsp_debug);
}

int bsp_log_mode(u8 mode)
{
	static const u8 flags[][2] = {
		{ LOG_DISABLE, LOG_DISABLE },
		{ LOG_ENABLE, LOG_ENABLE },
		{ LOG_ENABLE, LOG_DISABLE },
		{ LOG_DISABLE, LOG_ENABLE },
	};

	if (mode >= ARRAY_SIZE(flags))
		return -EINVAL;
	WRITE_ONCE(enable_log_read, flags[mode][0]);
	WRITE_ONCE(enable_log_write, flags[mode][1]);
	return 0;
}

ssize_t bsp_debug_store(const char *buf, size_t count)
{
	u8 mode;

	if (!count)
		return -EINVAL;
	bsp_debug[0] = buf[0];
	bsp_debug[1] = '\0';
	// Still judged by the old flags, as the new mode is applied below.
	_bsp_log(LOG_WRITE, KERN_INFO "%s:%s[%d]: reg_val=%s\r\n",
		 kbasename(__FILE__), __func__, __LINE__, bsp_debug);
	// The whole text is parsed: "10" leaves "1" in bsp_debug, yet mode 10 is refused.
	if (kstrtou8(buf, 0, &mode) || bsp_log_mode(mode))
		return -EINVAL;
	return count;
}
