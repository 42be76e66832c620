// SPDX-License-Identifier: GPL-2.0
/*
 * Load, unload and the missing-operation report of every S3IP adapter;
 * linked into each adapter module, which thus has its own back-end pointer
 * and log-level parameter (module parameters carry no module prefix).
 */
#include <linux/errno.h>
#include <linux/printk.h>
#include "s3ip_adapter.h"

int g_loglevel;
module_param(g_loglevel, int, 0644);
MODULE_PARM_DESC(g_loglevel, "the log level(info=0x1, err=0x2, dbg=0x4, all=0xf).\n");

/* Written once at load, before the table is registered. */
struct switch_drivers_s *g_drv;

int s3ip_missing(const char *func, const char *item)
{
	if (g_loglevel & S3IP_LOG_ERR)
		pr_err("%s, %s is NULL.\n", func, item);
	return -ENOSYS;
}

int s3ip_adapter_load(const struct s3ip_adapter *a, const char *func)
{
	int ret;

	if (g_loglevel & S3IP_LOG_INFO)
		pr_info("%s: %s %s\n", a->tag, func, a->start);
	g_drv = s3ip_switch_driver_get();
	if (!g_drv)
		return s3ip_missing(func, "g_drv");
	ret = a->reg();
	if (ret < 0) {
		if (g_loglevel & S3IP_LOG_ERR)
			pr_err("%s: %s %s %d.\n", a->tag, func, a->reg_err, ret);
		return ret;
	}
	if (g_loglevel & S3IP_LOG_INFO)
		pr_info("%s: %s %s\n", a->tag, func, a->success);
	return 0;
}

void s3ip_adapter_unload(const struct s3ip_adapter *a, const char *func)
{
	a->unreg();
	if (g_loglevel & S3IP_LOG_INFO)
		pr_info("%s: %s %s\n", a->tag, func, a->unload);
}
