// SPDX-License-Identifier: GPL-2.0
/*
 * s3ip_sysfs stand-in: the S3IP sysfs core's register and unregister
 * routines of every family, and a debugfs entry that calls any member of a
 * registered table as the core would.  Test-only, never part of a
 * deliverable.
 *
 * debugfs (s3ip_sysfs/):
 *   call        write "<family> <member> <arg>...": the member is called
 *               with these arguments in its own order, an output buffer of
 *               the core's replaced by nothing, a text argument a word, an
 *               int pointer by the int it points at.  A read gives
 *               "ret <r>", then " value <v>" for an int pointer and
 *               " buf <text>" for an output buffer; "empty" for an empty
 *               member.  Unknown names or bad arguments: -EINVAL; a family
 *               not registered: -ENODEV.
 *   registered  the registered families, one a line
 *   fail        a positive errno makes every register routine fail with it
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include "s3ip_sysfs.h"

#define CORE_BUF 4096
#define CORE_ARGS 4

struct core_member {
	const char *name;
	const char *shape;
};

struct core_family {
	const char *name;
	const struct core_member *rows;
	size_t n_rows;
	void *table;
};

#define S3IP_OP(name, shape) { #name, #shape },
#define S3IP_NONE S3IP_OP

static const struct core_member slot_rows[] = {
#include "ops_slot.h"
};

static const struct core_member psu_rows[] = {
#include "ops_psu.h"
};

static const struct core_member fan_rows[] = {
#include "ops_fan.h"
};

static const struct core_member transceiver_rows[] = {
#include "ops_transceiver.h"
};

static const struct core_member sysled_rows[] = {
#include "ops_sysled.h"
};

static const struct core_member vol_sensor_rows[] = {
#include "ops_vol_sensor.h"
};

static const struct core_member temp_sensor_rows[] = {
#include "ops_temp_sensor.h"
};

static const struct core_member watchdog_rows[] = {
#include "ops_watchdog.h"
};

static const struct core_member fpga_rows[] = {
#include "ops_fpga.h"
};

static const struct core_member cpld_rows[] = {
#include "ops_cpld.h"
};

static const struct core_member eeprom_rows[] = {
#include "ops_eeprom.h"
};

static const struct core_member curr_sensor_rows[] = {
#include "ops_curr_sensor.h"
};

static const struct core_member system_rows[] = {
#include "ops_system.h"
};

static const struct core_member syseeprom_rows[] = {
#include "ops_syseeprom.h"
};

#undef S3IP_OP
#undef S3IP_NONE

enum {
	CORE_slot,
	CORE_psu,
	CORE_fan,
	CORE_transceiver,
	CORE_sysled,
	CORE_vol_sensor,
	CORE_temp_sensor,
	CORE_watchdog,
	CORE_fpga,
	CORE_cpld,
	CORE_eeprom,
	CORE_curr_sensor,
	CORE_system,
	CORE_syseeprom,
	CORE_FAMILIES
};

/* in the order of the enum above */
#define CORE_ENTRY(table) { #table, table##_rows, ARRAY_SIZE(table##_rows) }
static struct core_family families[CORE_FAMILIES] = {
	CORE_ENTRY(slot),
	CORE_ENTRY(psu),
	CORE_ENTRY(fan),
	CORE_ENTRY(transceiver),
	CORE_ENTRY(sysled),
	CORE_ENTRY(vol_sensor),
	CORE_ENTRY(temp_sensor),
	CORE_ENTRY(watchdog),
	CORE_ENTRY(fpga),
	CORE_ENTRY(cpld),
	CORE_ENTRY(eeprom),
	CORE_ENTRY(curr_sensor),
	CORE_ENTRY(system),
	CORE_ENTRY(syseeprom),
};

static DEFINE_MUTEX(core_lock);
static u32 core_fail;
static char core_result[CORE_BUF + 64];
static struct dentry *core_dir;

static int core_register(int fam, void *table)
{
	int ret = 0;

	mutex_lock(&core_lock);
	if (core_fail)
		ret = -(int)core_fail;
	else if (families[fam].table)
		ret = -EBUSY;
	else
		families[fam].table = table;
	mutex_unlock(&core_lock);
	return ret;
}

static void core_unregister(int fam)
{
	mutex_lock(&core_lock);
	families[fam].table = NULL;
	mutex_unlock(&core_lock);
}

#define CORE_EXPORTS(table, stem)				\
	int s3ip_sysfs_##stem##_drivers_register(			\
		struct s3ip_sysfs_##table##_drivers_s *drv)		\
	{								\
		BUILD_BUG_ON(sizeof(*drv) !=				\
			     ARRAY_SIZE(table##_rows) * sizeof(void *));	\
		return core_register(CORE_##table, drv);		\
	}								\
	EXPORT_SYMBOL_GPL(s3ip_sysfs_##stem##_drivers_register);	\
	void s3ip_sysfs_##stem##_drivers_unregister(void)		\
	{								\
		core_unregister(CORE_##table);				\
	}								\
	EXPORT_SYMBOL_GPL(s3ip_sysfs_##stem##_drivers_unregister);
CORE_EXPORTS(slot, slot)
CORE_EXPORTS(psu, psu)
CORE_EXPORTS(fan, fan)
CORE_EXPORTS(transceiver, sff)
CORE_EXPORTS(sysled, sysled)
CORE_EXPORTS(vol_sensor, vol_sensor)
CORE_EXPORTS(temp_sensor, temp_sensor)
CORE_EXPORTS(watchdog, watchdog)
CORE_EXPORTS(fpga, fpga)
CORE_EXPORTS(cpld, cpld)
CORE_EXPORTS(eeprom, eeprom)
CORE_EXPORTS(curr_sensor, curr_sensor)
CORE_EXPORTS(system, system)
CORE_EXPORTS(syseeprom, syseeprom)

/* Argument words of each shape: n a number, t a text. */
static const char *core_spec(char shape)
{
	static const char *const spec[] = {
		['A' - 'A'] = "", "n", "nn", "nnn", "nn", "nntn", "ntn",
		"nnn", "nn", "n", "n", "nnn", "nn", "nnn", "nn", "nn",
	};

	return shape >= 'A' && shape <= 'P' ? spec[shape - 'A'] : NULL;
}

/* Loads the member's function pointer into a variable of its shape. */
#define CORE_FN(shape, var, slot)					\
	s3ip_##shape##_fn_t var;					\
	memcpy(&var, slot, sizeof(var))

static ssize_t core_invoke(char shape, const void *slot, long long *a,
			   const char *text, char *out, int *val)
{
	switch (shape) {
	case 'A': {
		CORE_FN(A, f, slot);
		return f();
	}
	case 'B': {
		CORE_FN(B, f, slot);
		return f(a[0]);
	}
	case 'C': {
		CORE_FN(C, f, slot);
		return f(a[0], out, a[1]);
	}
	case 'D': {
		CORE_FN(D, f, slot);
		return f(a[0], a[1], out, a[2]);
	}
	case 'E': {
		CORE_FN(E, f, slot);
		return f(a[0], a[1]);
	}
	case 'F': {
		CORE_FN(F, f, slot);
		return f(a[0], a[1], text, a[2]);
	}
	case 'G': {
		CORE_FN(G, f, slot);
		return f(a[0], text, a[1]);
	}
	case 'H': {
		CORE_FN(H, f, slot);
		return f(a[0], a[1], a[2]);
	}
	case 'I': {
		CORE_FN(I, f, slot);
		return f(a[0], a[1]);
	}
	case 'J': {
		CORE_FN(J, f, slot);
		return f(out, a[0]);
	}
	case 'K': {
		CORE_FN(K, f, slot);
		return f(a[0]);
	}
	case 'L': {
		CORE_FN(L, f, slot);
		return f(a[0], out, a[1], a[2]);
	}
	case 'M': {
		CORE_FN(M, f, slot);
		return f(out, a[0], a[1]);
	}
	case 'N': {
		CORE_FN(N, f, slot);
		*val = a[1];
		return f(a[0], val, out, a[2]);
	}
	case 'O': {
		CORE_FN(O, f, slot);
		return f(a[0], a[1]);
	}
	default: {
		CORE_FN(P, f, slot);
		return f(a[0], a[1]);
	}
	}
}

/* Calls the member the words name; the result goes to core_result. */
static int core_call(char *line, char *out)
{
	const struct core_family *fam = NULL;
	const struct core_member *row = NULL;
	char *word, *text = NULL;
	const char *spec, *s;
	long long a[CORE_ARGS] = { 0 };
	int i, na = 0, val = 0;
	ssize_t ret;
	char shape;
	size_t len;

	word = strsep(&line, " ");
	for (i = 0; word && i < CORE_FAMILIES; i++)
		if (!strcmp(families[i].name, word))
			fam = &families[i];
	word = strsep(&line, " ");
	if (!fam || !word)
		return -EINVAL;
	for (i = 0; i < fam->n_rows; i++)
		if (!strcmp(fam->rows[i].name, word))
			row = &fam->rows[i];
	if (!row)
		return -EINVAL;
	shape = row->shape[0];
	spec = core_spec(shape);
	for (s = spec; *s; s++) {
		word = strsep(&line, " ");
		if (!word)
			return -EINVAL;
		if (*s == 't')
			text = word;
		else if (kstrtoll(word, 0, &a[na++]))
			return -EINVAL;
	}
	if (line)
		return -EINVAL;
	if (!fam->table)
		return -ENODEV;
	/* an output buffer's size is its count argument */
	if (strchr("CDJLMN", shape) && (a[na - 1] < 0 || a[na - 1] > CORE_BUF))
		return -EINVAL;
	if (!((void **)fam->table)[row - fam->rows]) {
		strscpy(core_result, "empty", sizeof(core_result));
		return 0;
	}
	memset(out, 0, CORE_BUF + 1);
	ret = core_invoke(shape, (void **)fam->table + (row - fam->rows), a,
			  text, out, &val);
	len = scnprintf(core_result, sizeof(core_result), "ret %zd", ret);
	if (shape == 'N')
		len += scnprintf(core_result + len, sizeof(core_result) - len,
				 " value %d", val);
	if (strchr("CDJLMN", shape))
		scnprintf(core_result + len, sizeof(core_result) - len,
			  " buf %s", out);
	return 0;
}

static ssize_t call_write(struct file *f, const char __user *ubuf,
			  size_t len, loff_t *off)
{
	char *line, *out;
	int ret;

	if (len > 512)
		return -EINVAL;
	line = memdup_user_nul(ubuf, len);
	if (IS_ERR(line))
		return PTR_ERR(line);
	out = kzalloc(CORE_BUF + 1, GFP_KERNEL);
	if (!out) {
		kfree(line);
		return -ENOMEM;
	}
	mutex_lock(&core_lock);
	core_result[0] = 0;
	ret = core_call(strim(line), out);
	mutex_unlock(&core_lock);
	kfree(out);
	kfree(line);
	return ret ? ret : len;
}

static int call_show(struct seq_file *m, void *v)
{
	mutex_lock(&core_lock);
	seq_printf(m, "%s\n", core_result);
	mutex_unlock(&core_lock);
	return 0;
}

static int call_open(struct inode *inode, struct file *f)
{
	return single_open(f, call_show, NULL);
}

static const struct file_operations call_fops = {
	.owner = THIS_MODULE,
	.open = call_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = call_write,
};

static int registered_show(struct seq_file *m, void *v)
{
	int i;

	mutex_lock(&core_lock);
	for (i = 0; i < CORE_FAMILIES; i++)
		if (families[i].table)
			seq_printf(m, "%s\n", families[i].name);
	mutex_unlock(&core_lock);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(registered);

static int __init core_init(void)
{
	core_dir = debugfs_create_dir("s3ip_sysfs", NULL);
	debugfs_create_file("call", 0600, core_dir, NULL, &call_fops);
	debugfs_create_file("registered", 0444, core_dir, NULL,
			    &registered_fops);
	debugfs_create_u32("fail", 0644, core_dir, &core_fail);
	return 0;
}

static void __exit core_exit(void)
{
	debugfs_remove_recursive(core_dir);
}

module_init(core_init);
module_exit(core_exit);
MODULE_DESCRIPTION("S3IP sysfs core stand-in (test only)");
MODULE_LICENSE("GPL");
