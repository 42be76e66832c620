// SPDX-License-Identifier: GPL-2.0
/*
 * plat_qdv stand-in: the platform data back-end of the zt_plat front-ends,
 * every answer scripted.  Test-only, never part of a deliverable.
 *
 * Parameter no_table=1: qdv_plat_driver_get() returns NULL.
 * debugfs (plat_qdv/):
 *   set   "<operation> <arg>... = <value>": the answer of that call, the
 *         arguments being those before any output (get_temp_info 5 1 2 0).
 *         A number is a status result, or the value an output pointer gets
 *         (result 0) unless negative; a text is copied into the output
 *         buffer and its length returned, "!<n>" returns n instead.  A call
 *         with no answer fails with -EIO.  "clear" forgets every answer.
 *   null  an operation's name empties it; "-" refills every operation
 *   log   every call, "<operation> <arg>..." a line; a write clears it
 */
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include "plat_qdv.h"

// Each operation turns its name and arguments into a text key, which is both logged and looked up
// in a table of scripted answers, so no hardware is touched. Numeric operations go through
// qdv_int(), with qdv_out() where the number leaves by pointer, and textual ones through
// qdv_text(); both end in qdv_lookup(). Debugfs writes edit the answers and the operation table,
// and qdv_lock guards the answers and the log. Callers get a pointer to one writable table filled
// at load, so an operation emptied later is also missing through a pointer fetched earlier.
#define QDV_ANSWERS 128
// Sizes count the terminating NUL: a key has at most 47 characters, a value 63.
#define QDV_KEY 48
#define QDV_VAL 64
#define QDV_LOG 8192

static bool no_table;
module_param(no_table, bool, 0444);
MODULE_PARM_DESC(no_table, "offer no operation table");

struct qdv_answer {
	char key[QDV_KEY];
	char val[QDV_VAL];
};

static DEFINE_MUTEX(qdv_lock);
static struct qdv_answer qdv_answers[QDV_ANSWERS];
// Entries below this index are live and no key occurs twice, since set_write() overwrites a match.
static int qdv_count;
static char qdv_log[QDV_LOG];
static size_t qdv_log_len;
static struct dentry *qdv_dir;

/* The scripted value of the call the format names into val; false when
 * there is none.
 */
static __printf(2, 0) bool qdv_lookup(char *val, const char *fmt, va_list ap)
{
	char key[QDV_KEY];
	bool found = false;
	int i;

	vscnprintf(key, sizeof(key), fmt, ap);

	mutex_lock(&qdv_lock);
	// scnprintf() counts only what it stored, so the length stops at QDV_LOG - 1 and later calls
	// leave a full log unchanged.
	qdv_log_len += scnprintf(qdv_log + qdv_log_len, QDV_LOG - qdv_log_len,
				 "%s\n", key);
	for (i = 0; i < qdv_count; i++) {
		if (!strcmp(qdv_answers[i].key, key)) {
			// Copied out under the lock, so a concurrent write to "set" cannot change the text
			// while the caller parses it.
			strscpy(val, qdv_answers[i].val, QDV_VAL);
			found = true;
		}
	}
	mutex_unlock(&qdv_lock);
	return found;
}

// Base 0 accepts decimal, hex and octal: "0x10" gives 16, "010" gives 8. A missing answer, a text
// or a number outside int gives -EIO.
static __printf(1, 2) int qdv_int(const char *fmt, ...)
{
	char val[QDV_VAL];
	va_list ap;
	bool found;
	int v;

	va_start(ap, fmt);
	found = qdv_lookup(val, fmt, ap);
	va_end(ap);
	if (!found || kstrtoint(val, 0, &v))
		return -EIO;
	return v;
}

/* A number written through an output pointer; a negative one is returned. */
static int qdv_out(int *out, int v)
{
	// The output stays untouched on a negative: -5 is returned as is, while 120 is stored and 0
	// returned.
	if (v < 0)
		return v;
	*out = v;
	return 0;
}

static __printf(3, 4) ssize_t qdv_text(char *buf, int len, const char *fmt,
				       ...)
{
	char val[QDV_VAL];
	va_list ap;
	bool found;
	int v;

	va_start(ap, fmt);
	found = qdv_lookup(val, fmt, ap);
	va_end(ap);
	if (!found)
		return -EIO;
	// "!-19" returns -19 and "!0" returns 0, both without writing buf; "!" without a valid number
	// gives -EIO.
	if (val[0] == '!')
		return kstrtoint(val + 1, 0, &v) ? -EIO : v;
	// The length is taken from buf after the copy, so it counts what fitted: "ABCDE" with len 4
	// stores "ABC" and returns 3.
	strscpy(buf, val, len);
	return strlen(buf);
}

static int get_dev_number(unsigned int main_dev, unsigned int minor)
{
	return qdv_int("get_dev_number %u %u", main_dev, minor);
}

static int get_fan_number(void)
{
	return qdv_int("get_fan_number");
}

static ssize_t get_fan_speed(unsigned int fan, unsigned int motor,
			     unsigned int *speed)
{
	// The cast is harmless because qdv_out() stores only values from 0 to INT_MAX, which read the
	// same as unsigned.
	return qdv_out((int *)speed, qdv_int("get_fan_speed %u %u", fan, motor));
}

static int get_fan_pwm(unsigned int fan, unsigned int motor, int *pwm)
{
	return qdv_out(pwm, qdv_int("get_fan_pwm %u %u", fan, motor));
}

static int set_fan_pwm(unsigned int fan, unsigned int motor, int pwm)
{
	// The value to set is an input and so part of the key: "set_fan_pwm 1 0 100" and "set_fan_pwm
	// 1 0 200" need an answer each.
	return qdv_int("set_fan_pwm %u %u %d", fan, motor, pwm);
}

static int get_fan_present_status(unsigned int fan)
{
	return qdv_int("get_fan_present_status %u", fan);
}

static int get_fan_roll_status(unsigned int fan, unsigned int motor)
{
	return qdv_int("get_fan_roll_status %u %u", fan, motor);
}

static int get_fan_speed_level(unsigned int fan, unsigned int motor,
			       int *level)
{
	return qdv_out(level, qdv_int("get_fan_speed_level %u %u", fan, motor));
}

static int set_fan_speed_level(unsigned int fan, unsigned int motor,
			       int level)
{
	return qdv_int("set_fan_speed_level %u %u %d", fan, motor, level);
}

static int get_slot_present_status(unsigned int slot)
{
	return qdv_int("get_slot_present_status %u", slot);
}

static ssize_t get_temp_info(u8 main_dev, u8 dev, u8 index, u8 attr,
			     char *buf)
{
	// The callback receives no length, so a page is taken as the size of buf.
	return qdv_text(buf, PAGE_SIZE, "get_temp_info %u %u %u %u", main_dev,
			dev, index, attr);
}

static ssize_t get_voltage_info(u8 main_dev, u8 dev, u8 index, u8 attr,
				char *buf)
{
	return qdv_text(buf, PAGE_SIZE, "get_voltage_info %u %u %u %u",
			main_dev, dev, index, attr);
}

static int get_psu_present_status(unsigned int psu)
{
	return qdv_int("get_psu_present_status %u", psu);
}

static int get_psu_output_status(unsigned int psu)
{
	return qdv_int("get_psu_output_status %u", psu);
}

static int get_psu_alert_status(unsigned int psu)
{
	return qdv_int("get_psu_alert_status %u", psu);
}

static ssize_t get_sff_cpld_info(unsigned int sff, int attr, char *buf,
				 int len)
{
	// The buffer size belongs to the key, so the script must name the very len the caller passes.
	return qdv_text(buf, len, "get_sff_cpld_info %u %d %d", sff, attr, len);
}

static ssize_t get_sff_dir_name(unsigned int sff, char *buf, int len)
{
	return qdv_text(buf, len, "get_sff_dir_name %u %d", sff, len);
}

static const struct switch_drivers_t qdv_full = {
	.get_dev_number = get_dev_number,
	.get_fan_number = get_fan_number,
	.get_fan_speed = get_fan_speed,
	.get_fan_pwm = get_fan_pwm,
	.set_fan_pwm = set_fan_pwm,
	.get_fan_present_status = get_fan_present_status,
	.get_fan_roll_status = get_fan_roll_status,
	.get_fan_speed_level = get_fan_speed_level,
	.set_fan_speed_level = set_fan_speed_level,
	.get_slot_present_status = get_slot_present_status,
	.get_temp_info = get_temp_info,
	.get_voltage_info = get_voltage_info,
	.get_psu_present_status = get_psu_present_status,
	.get_psu_output_status = get_psu_output_status,
	.get_psu_alert_status = get_psu_alert_status,
	.get_sff_cpld_info = get_sff_cpld_info,
	.get_sff_dir_name = get_sff_dir_name,
};

// The working copy that "null" edits; qdv_full keeps the pointers needed to refill it.
static struct switch_drivers_t qdv_drv;

struct switch_drivers_t *qdv_plat_driver_get(void)
{
	return no_table ? NULL : &qdv_drv;
}
EXPORT_SYMBOL_GPL(qdv_plat_driver_get);

// One row ties an operation's name to its place in the table; an operation without a row cannot be
// emptied by name.
#define QDV_ROW(op) { #op, offsetof(struct switch_drivers_t, op) }
static const struct {
	const char *name;
	size_t off;
} qdv_rows[] = {
	QDV_ROW(get_dev_number), QDV_ROW(get_fan_number),
	QDV_ROW(get_fan_speed), QDV_ROW(get_fan_pwm), QDV_ROW(set_fan_pwm),
	QDV_ROW(get_fan_present_status), QDV_ROW(get_fan_roll_status),
	QDV_ROW(get_fan_speed_level), QDV_ROW(set_fan_speed_level),
	QDV_ROW(get_slot_present_status), QDV_ROW(get_temp_info),
	QDV_ROW(get_voltage_info), QDV_ROW(get_psu_present_status),
	QDV_ROW(get_psu_output_status), QDV_ROW(get_psu_alert_status),
	QDV_ROW(get_sff_cpld_info), QDV_ROW(get_sff_dir_name),
};

// Returns a NUL-terminated copy that the caller must kfree(), or an error pointer.
static char *qdv_line(const char __user *ubuf, size_t len)
{
	char *line;

	if (len > 256)
		return ERR_PTR(-EINVAL);
	line = memdup_user_nul(ubuf, len);
	// Trailing blanks, such as the newline of echo, are cut in place. Leading ones stay, as the
	// returned pointer must remain the one to free.
	if (!IS_ERR(line))
		strim(line);
	return line;
}

static ssize_t set_write(struct file *f, const char __user *ubuf,
			 size_t len, loff_t *off)
{
	char *line, *eq, *key, *val;
	int i, ret = 0;

	line = qdv_line(ubuf, len);
	if (IS_ERR(line))
		return PTR_ERR(line);
	mutex_lock(&qdv_lock);
	// The first '=' splits the line, so a value may itself contain '='. Blanks inside the key are
	// kept and must match the single spaces of the formatted call.
	eq = strchr(line, '=');
	if (!strcmp(strim(line), "clear")) {
		qdv_count = 0;
	} else if (!eq) {
		ret = -EINVAL;
	} else {
		*eq = 0;
		key = strim(line);
		val = strim(eq + 1);
		for (i = 0; i < qdv_count; i++)
			if (!strcmp(qdv_answers[i].key, key))
				break;
		// i reaches QDV_ANSWERS only when the table is full and the key is new; a known key can
		// still be given another value. Overlong texts are refused, not cut.
		if (i == QDV_ANSWERS || strlen(key) >= QDV_KEY ||
		    strlen(val) >= QDV_VAL) {
			ret = -ENOSPC;
		} else {
			strscpy(qdv_answers[i].key, key, QDV_KEY);
			strscpy(qdv_answers[i].val, val, QDV_VAL);
			if (i == qdv_count)
				qdv_count++;
		}
	}
	mutex_unlock(&qdv_lock);
	kfree(line);
	return ret ? ret : len;
}

static ssize_t null_write(struct file *f, const char __user *ubuf,
			  size_t len, loff_t *off)
{
	char *line;
	int i, ret = -EINVAL;

	line = qdv_line(ubuf, len);
	if (IS_ERR(line))
		return PTR_ERR(line);
	mutex_lock(&qdv_lock);
	if (!strcmp(line, "-")) {
		qdv_drv = qdv_full;
		ret = 0;
	}
	for (i = 0; i < ARRAY_SIZE(qdv_rows); i++) {
		if (!strcmp(qdv_rows[i].name, line)) {
			// The row's offset selects the member, and zero bytes make it a NULL function pointer.
			memset((char *)&qdv_drv + qdv_rows[i].off, 0,
			       sizeof(void *));
			ret = 0;
		}
	}
	mutex_unlock(&qdv_lock);
	kfree(line);
	return ret ? ret : len;
}

static int log_show(struct seq_file *m, void *v)
{
	mutex_lock(&qdv_lock);
	// seq_file may call this again with a larger buffer when the log does not fit, so showing must
	// not alter the log.
	seq_write(m, qdv_log, qdv_log_len);
	mutex_unlock(&qdv_lock);
	return 0;
}

static ssize_t log_write(struct file *f, const char __user *ubuf,
			 size_t len, loff_t *off)
{
	mutex_lock(&qdv_lock);
	// Whatever was written is ignored; returning len reports it as consumed.
	qdv_log_len = 0;
	mutex_unlock(&qdv_lock);
	return len;
}

static int log_open(struct inode *inode, struct file *f)
{
	// single_open() allocates state that single_release() in log_fops frees.
	return single_open(f, log_show, NULL);
}

static const struct file_operations log_fops = {
	.owner = THIS_MODULE,
	.open = log_open,
	.read = seq_read,
	.llseek = seq_lseek,
	.release = single_release,
	.write = log_write,
};

static const struct file_operations set_fops = {
	.owner = THIS_MODULE,
	.write = set_write,
};

static const struct file_operations null_fops = {
	.owner = THIS_MODULE,
	.write = null_write,
};

static int __init qdv_init(void)
{
	// Filled before the files appear, so that it cannot undo an early write to "null".
	qdv_drv = qdv_full;
	// Results go unchecked because debugfs calls accept an error pointer as parent; the module
	// then still loads.
	qdv_dir = debugfs_create_dir("plat_qdv", NULL);
	debugfs_create_file("set", 0200, qdv_dir, NULL, &set_fops);
	debugfs_create_file("null", 0200, qdv_dir, NULL, &null_fops);
	debugfs_create_file("log", 0644, qdv_dir, NULL, &log_fops);
	return 0;
}

static void __exit qdv_exit(void)
{
	// Only the files need removing, as the answers and the log are static storage.
	debugfs_remove_recursive(qdv_dir);
}

module_init(qdv_init);
module_exit(qdv_exit);
MODULE_DESCRIPTION("Platform data back-end stand-in of the zt_plat front-ends (test only)");
MODULE_LICENSE("GPL");
