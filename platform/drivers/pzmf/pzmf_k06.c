// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k06: a board's readers of the PSU output voltage, model name and
 * serial number for its three PSU models, written into the PSU client's
 * exported records at load (before the PSUs are probed) and taken out
 * again at unload.  The client then neither reads nor caches these values
 * itself.  A PSU probed meanwhile keeps the readers, so the unload waits
 * until such PSUs are gone.
 */
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/i2c.h>
#include <linux/math64.h>
#include <linux/module.h>
#include <linux/string.h>

#include "pzmf_core.h"
#include "pzmf_hold.h"

#define PSU_READ_VOUT 0x8b
#define PSU_VOUT_MODE 0x20
#define PSU_BLOCK_TRIES 10
#define PSU_BLOCK_PAUSE_US 10000

typedef enum {
	PSU_TYPE_AC_KORVA_FSF019,
	PSU_TYPE_AC_KORVA_FSH082,
	PSU_TYPE_YESM1300,
	PSU_TYPE_MAX,
} psu_type;

struct psu_info_row {
	psu_type type;
	u8 offset;
	u8 length;
	u8 chk_length;
	const char *prefix;
};

static const struct psu_info_row model_name_info[PSU_TYPE_MAX] = {
	{ PSU_TYPE_AC_KORVA_FSF019, 0x15, 10, 7, "FSF019-" },
	{ PSU_TYPE_AC_KORVA_FSH082, 0x20, 10, 7, "FSH082-" },
	{ PSU_TYPE_YESM1300, 0x20, 11, 8, "YESM1300" },
};

static const struct psu_info_row serial_number_info[PSU_TYPE_MAX] = {
	{ PSU_TYPE_AC_KORVA_FSF019, 0x2e, 16, 0, "FSF019-" },
	{ PSU_TYPE_AC_KORVA_FSH082, 0x35, 18, 0, "FSH082-" },
	{ PSU_TYPE_YESM1300, 0x35, 20, 0, "YESM1300" },
};

/* The records' own routines, put back at unload. */
static PSU_SYSFS_ATTR_DATA saved_v_out, saved_serial_num, saved_model_name;

/* @length bytes at @offset, a short read counted as -EIO; @buf empty on failure. */
static int pzmf_psu_read_block(struct i2c_client *client, u8 offset, u8 length,
			       u8 *buf)
{
	int i, ret = -EIO;

	for (i = 0; i < PSU_BLOCK_TRIES; i++) {
		if (i)
			usleep_range(PSU_BLOCK_PAUSE_US, PSU_BLOCK_PAUSE_US + 100);
		ret = i2c_smbus_read_i2c_block_data(client, offset, length, buf);
		if (ret >= 0 && ret < length)
			ret = -EIO;
		if (ret >= 0)
			return 0;
	}
	buf[0] = '\0';
	return ret;
}

/* The model whose prefix the model block starts with, its text in @text. */
static int pzmf_psu_model(struct i2c_client *client, char *text)
{
	int t, ret;

	for (t = 0; t < PSU_TYPE_MAX; t++) {
		const struct psu_info_row *r = &model_name_info[t];

		ret = pzmf_psu_read_block(client, r->offset, r->length, text);
		if (ret) {
			dev_dbg(&client->dev, "unable to read model name from (0x%x) offset(0x%x)\n",
				client->addr, r->offset);
			return ret;
		}
		text[r->length] = '\0';
		if (!strncmp(text, r->prefix, r->chk_length))
			return t;
	}
	return -ENODATA;
}

static ssize_t pzmf_get_custom_psu_model_name(struct device *dev,
					      struct device_attribute *da,
					      char *buf)
{
	char text[I2C_SMBUS_BLOCK_MAX + 1];
	int t = pzmf_psu_model(to_i2c_client(dev), text);

	if (t < 0)
		return t;
	if (t == PSU_TYPE_YESM1300) {
		/* the prefix, one character and "AM" read as the prefix and "AM" */
		if (text[9] == 'A' && text[10] == 'M') {
			text[8] = 'A';
			text[9] = 'M';
			text[10] = '\0';
		} else {
			text[8] = '\0';
		}
	}
	return sysfs_emit(buf, "%s\n", text);
}

static ssize_t pzmf_get_custom_psu_serial_num(struct device *dev,
					      struct device_attribute *da,
					      char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	char text[I2C_SMBUS_BLOCK_MAX + 1];
	const struct psu_info_row *r;
	int t, ret;

	t = pzmf_psu_model(client, text);
	if (t < 0)
		return t;
	r = &serial_number_info[t];
	ret = pzmf_psu_read_block(client, r->offset, r->length, text);
	if (ret) {
		dev_dbg(&client->dev, "unable to read serial num from (0x%x) offset(0x%x)\n",
			client->addr, r->offset);
		return ret;
	}
	text[r->length] = '\0';
	return sysfs_emit(buf, "%s\n", text);
}

static ssize_t pzmf_show_custom_psu_v_out(struct device *dev,
					  struct device_attribute *da, char *buf)
{
	struct i2c_client *client = to_i2c_client(dev);
	int word, mode, n;
	s64 mv;

	word = i2c_smbus_read_word_data(client, PSU_READ_VOUT);
	if (word < 0)
		return word;
	mode = i2c_smbus_read_byte_data(client, PSU_VOUT_MODE);
	if (mode < 0)
		return mode;
	if (mode < 0x20) {
		n = sign_extend32(mode & 0x1f, 4);
		mv = n < 0 ? div_s64((s64)word * 1000, 1 << -n) :
			     (s64)word * (1 << n) * 1000;
	} else {
		mv = (s64)word * 1000;
	}
	return sysfs_emit(buf, "%d\n", (int)mv);
}

static void pzmf_k06_set(PSU_SYSFS_ATTR_DATA *rec, PSU_SYSFS_ATTR_DATA *saved,
			 ssize_t (*show)(struct device *,
					 struct device_attribute *, char *))
{
	*saved = *rec;
	rec->show = show;
	rec->do_get = NULL;
}

static void pzmf_k06_restore(PSU_SYSFS_ATTR_DATA *rec,
			     const PSU_SYSFS_ATTR_DATA *saved)
{
	rec->show = saved->show;
	rec->do_get = saved->do_get;
}

static struct pzmf_hold psu_hold;

static int __init pzmf_k06_init(void)
{
	int ret = pzmf_hold_start(&psu_hold, "psu");

	if (ret)
		return ret;
	pzmf_k06_set(&access_psu_v_out, &saved_v_out, pzmf_show_custom_psu_v_out);
	pzmf_k06_set(&access_psu_serial_num, &saved_serial_num,
		     pzmf_get_custom_psu_serial_num);
	pzmf_k06_set(&access_psu_model_name, &saved_model_name,
		     pzmf_get_custom_psu_model_name);
	return 0;
}

static void __exit pzmf_k06_exit(void)
{
	pr_err("pzmf_k06_exit\n");
	pzmf_k06_restore(&access_psu_v_out, &saved_v_out);
	pzmf_k06_restore(&access_psu_serial_num, &saved_serial_num);
	pzmf_k06_restore(&access_psu_model_name, &saved_model_name);
	pzmf_hold_stop(&psu_hold);
}

module_init(pzmf_k06_init);
module_exit(pzmf_k06_exit);

MODULE_DESCRIPTION("PZMF PSU value customisations");
MODULE_LICENSE("GPL");
