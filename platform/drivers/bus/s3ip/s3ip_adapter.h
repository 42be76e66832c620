/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Forwarder frame of the S3IP adapters: an adapter is its family's member
 * list (ops_*.h) expanded by s3ip_table.h into forwarders and a filled
 * table, its register and unregister routines and its log lines.
 */
#ifndef S3IP_ADAPTER_H
#define S3IP_ADAPTER_H

#include <linux/module.h>
#include "s3ip_sysfs.h"
#include "switch_driver.h"

#define S3IP_LOG_INFO 0x1
#define S3IP_LOG_ERR 0x2

extern int g_loglevel;
extern struct switch_drivers_s *g_drv;

int s3ip_missing(const char *func, const char *item);

/* zt_<member>: the back-end's member of the same name, or -ENOSYS. */
#define S3IP_FORWARD(name, shape)					\
	static s3ip_##shape##_ret_t zt_##name S3IP_PARAMS_##shape		\
	{								\
		const struct switch_drivers_s *drv = g_drv;		\
									\
		if (!drv)						\
			return s3ip_missing(__func__, "g_drv");		\
		if (!drv->name)						\
			return s3ip_missing(__func__, "g_drv->" #name);	\
		return drv->name S3IP_ARGS_##shape;			\
	}

#define S3IP_FILL(name, shape) .name = zt_##name,

/* Log lines read "<tag>: <routine> <text>", the failure line ending with
 * " <error>.".
 */
struct s3ip_adapter {
	int (*reg)(void);
	void (*unreg)(void);
	const char *tag;
	const char *start;
	const char *reg_err;
	const char *success;
	const char *unload;
};

int s3ip_adapter_load(const struct s3ip_adapter *a, const char *func);
void s3ip_adapter_unload(const struct s3ip_adapter *a, const char *func);

#endif
