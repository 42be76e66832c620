/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Log lines of the zt_ driver family: a header of the module's tag, the
 * line's word and the reporting routine and line, a line end, then the
 * message.  Each module gates its lines with its own parameters.
 */
#ifndef ZT_LOG_H
#define ZT_LOG_H

#include <linux/moduleparam.h>
#include <linux/printk.h>

#define ZT_LOG(on, level, tag, word, eol, fmt, ...)			\
	do {								\
		if (on)							\
			printk(level "[" tag "][" word "][func:%s line:%d]" \
			       eol fmt, __func__, __LINE__, ##__VA_ARGS__); \
	} while (0)

/*
 * The module's two switches, parameters of its own names: trace lines and
 * error lines, both off at load.
 */
#define ZT_LOG_SWITCHES(_debug, _error)					\
	static int _debug;						\
	module_param(_debug, int, 0644);				\
	MODULE_PARM_DESC(_debug, "trace lines");			\
	static int _error;						\
	module_param(_error, int, 0644);				\
	MODULE_PARM_DESC(_error, "error lines")

#endif
