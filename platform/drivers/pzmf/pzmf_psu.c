// SPDX-License-Identifier: GPL-2.0
/*
 * PZMF PSU client: binds the PSU devices the PZMF core creates from the
 * platform description and shows presence and power-good from a CPLD,
 * identity blocks and PMBus readings from the supply, each value cached
 * for 1.5 s.  The attribute records are exported so that a board module
 * can replace how single values are read before the devices are probed.
 * Built as the board copy pzmf_k02 and, on the bench, as the core's
 * generic client; both export the same names.
 */
#include <linux/delay.h>
#include <linux/hwmon.h>
#include <linux/hwmon-sysfs.h>
#include <linux/i2c.h>
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/math64.h>
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "hwmon_client.h"
#include "pzmf_core.h"

// Turns the attribute list of a platform description into sysfs files on an I2C client. psu_probe
// looks each name up in a table of exported records, builds a sysfs attribute from the record and
// keeps a cache slot at the same position as the description entry. A read of a file enters
// psu_show_default, which finds the entry by file name, lets psu_update_attr refresh the slot
// through the record's hooks, and formats the raw value by the record's index. Output voltage
// takes its own path there and is read from the supply each time. The optional hooks in
// pzmf_psu_ops have to be set before the step they belong to runs.
#define TAG "PZMF_PSU"
#define PSU_MAX_ATTRS 32	/* list entries, the last one ends it */
// Multiplied before it is divided, as 3 / 2 alone would be 1: with HZ at 250 this gives 375
// jiffies.
#define PSU_CACHE_JIFFIES (HZ * 3 / 2)
#define PSU_READ_VOUT 0x8b
#define PSU_VOUT_MODE 0x20

// The value is at once the index of a record, the position in psu_second_name and the case that
// picks the output format, so a new entry needs a look at each of these. PSU_NUM_ATTRS has to stay
// last, because it is the bound for index checks.
enum psu_sysfs_attributes {
	PSU_PRESENT, PSU_MODEL_NAME, PSU_POWER_GOOD, PSU_MFR_ID,
	PSU_SERIAL_NUM, PSU_FAN_DIR, PSU_V_OUT, PSU_V_OUT_MIN, PSU_V_OUT_MAX,
	PSU_I_OUT, PSU_P_OUT, PSU_P_OUT_MAX, PSU_FAN1_SPEED, PSU_TEMP1_INPUT,
	PSU_TEMP1_HIGH_THRESHOLD, PSU_V_IN, PSU_I_IN, PSU_P_IN, PSU_NUM_ATTRS,
};

/* Second name of an index, under which the same value shows again. */
static const char *const psu_second_name[PSU_NUM_ATTRS] = {
	[PSU_V_OUT] = "in3_input",
	[PSU_I_OUT] = "curr2_input",
	[PSU_P_OUT] = "power2_input",
	[PSU_FAN1_SPEED] = "fan1_input",
	[PSU_TEMP1_INPUT] = "temp1_input",
};

// Per-client state, allocated zeroed in psu_probe. attr_info[i] belongs to entry i of the platform
// description. psu_attribute_list keeps the files named by the description in slots 0 to len - 1
// and the second names from slot len on.
struct psu_data {
	struct device *hwmon_dev;
	u8 index;
	int num_psu_fans;
	int num_attr;
	struct attribute *psu_attribute_list[PSU_MAX_ATTRS];
	struct attribute_group psu_attribute_group;
	struct psu_attr_info attr_info[PSU_MAX_ATTRS];
};

// Hooks for a board module. Each pointer is tested before its call, so an unset hook is simply
// skipped.
pzmf_ops_t pzmf_psu_ops;
EXPORT_SYMBOL(pzmf_psu_ops);

// The block reader sleeps only between tries, so a supply that does not answer costs nine sleeps
// of 60 ms, about 540 ms, on top of the transfers.
static const struct hwc_retry psu_retry = { .tries = 10, .sleep_us = 60000 };

/* ---- value readers ---- */

static int zuvex_i2c_get_psu_byte_default(void *client, PSU_DATA_ATTR *adata,
					  void *data)
{
	struct psu_attr_info *info = data;
	int r;

	// Another device type counts as success and leaves the value alone: it stays at the 0 from
	// allocation unless a pre_get or post_get hook sets it.
	if (strncmp(adata->devtype, "cpld", 4))
		return 0;
	r = board_i2c_cpld_read_new(adata->devaddr, adata->devname,
				    adata->offset);
	if (r < 0)
		return r;
	// Comparing with cmpval handles both polarities. With mask 0x04 and a register of 0x05, cmpval
	// 0x04 gives 1 and cmpval 0x00 gives 0.
	info->val.intval = (r & adata->mask) == adata->cmpval;
	return 0;
}

static int zuvex_i2c_get_psu_word_default(void *client, PSU_DATA_ATTR *adata,
					  void *data)
{
	struct i2c_client *c = client;
	struct psu_attr_info *info = data;
	int r = hwc_read_word(c, &psu_retry, adata->offset);

	if (r < 0) {
		info->val.shortval = 0;
		dev_dbg(&c->dev, "unable to read a word from (0x%x)\n", c->addr);
		return r;
	}
	// Only the raw 16 bits are kept. Scaling and sign are left to psu_show_default, which knows
	// the format from the index.
	info->val.shortval = r;
	return 0;
}

static int zuvex_i2c_get_psu_block_default(void *client, PSU_DATA_ATTR *adata,
					   void *data)
{
	struct i2c_client *c = client;
	struct psu_attr_info *info = data;
	// Zeroed so that a transfer shorter than asked for still leaves a terminated string.
	u8 buf[PZMF_NAME_LEN] = {};
	int i, r = -EIO;
	size_t n;

	// The lower bound keeps len - 2 below from going negative, and the upper one keeps the len - 1
	// bytes and their terminator inside buf.
	if (adata->len < 2 || adata->len > PZMF_NAME_LEN)
		return -EINVAL;
	for (i = 0; i < psu_retry.tries; i++) {
		if (i)
			usleep_range(psu_retry.sleep_us, psu_retry.sleep_us + 1);
		r = i2c_smbus_read_i2c_block_data(c, adata->offset,
						  adata->len - 1, buf);
		if (r >= 0)
			break;
	}
	// Emptied before the error check, so a failed read does not leave the string of an earlier one
	// behind.
	info->val.strval[0] = '\0';
	if (r < 0) {
		dev_dbg(&c->dev, "unable to read block of data from (0x%x)\n",
			c->addr);
		return r;
	}
	buf[adata->len - 1] = '\0';
	// A PMBus block starts with its byte count, which is not part of the text. With len 8, seven
	// bytes are read: buf[0] is the count and up to six characters follow from buf[1]. For other
	// types the text starts at buf[0].
	if (!strncmp(adata->devtype, "pmbus", 5)) {
		n = strnlen(buf + 1, adata->len - 2);
		memcpy(info->val.strval, buf + 1, n);
	} else {
		n = strnlen(buf, adata->len - 1);
		memcpy(info->val.strval, buf, n);
	}
	info->val.strval[n] = '\0';
	return 0;
}

/* ---- show ---- */

static int psu_update_attr(struct i2c_client *client, PSU_DATA_ATTR *adata,
			   struct psu_attr_info *info)
{
	PSU_SYSFS_ATTR_DATA *rec = adata->access_data;
	int ret, err = 0;

	// Held across the bus access, so two readers of one value cause one transfer and the second
	// finds the fresh result. A file and its second name share this slot and therefore this lock.
	mutex_lock(&info->update_lock);
	// valid is needed because last_updated starts at 0 without a read behind it. time_before keeps
	// the comparison right when jiffies wraps. A hit leaves with err still 0.
	if (info->valid && time_before(jiffies, info->last_updated +
				       PSU_CACHE_JIFFIES))
		goto out;
	dev_dbg(&client->dev, "Starting update for %s\n", info->name);
	// A failing pre_get or post_get is only logged. The result of do_get alone decides what the
	// caller gets and whether the value is cached.
	if (rec->pre_get) {
		ret = rec->pre_get(client, adata, info);
		if (ret)
			dev_warn(&client->dev, "%s: pre_get function fails for %s attribute. ret %d\n",
				 __func__, info->name, ret);
	}
	if (rec->do_get) {
		err = rec->do_get(client, adata, info);
		if (err)
			dev_warn(&client->dev, "%s: do_get function fails for %s attribute. ret %d\n",
				 __func__, info->name, err);
	}
	// Runs after a failed do_get too, so a hook cannot take it for granted that info holds a new
	// value.
	if (rec->post_get) {
		ret = rec->post_get(client, adata, info);
		if (ret)
			dev_warn(&client->dev, "%s: post_get function fails for %s attribute. ret %d\n",
				 __func__, info->name, ret);
	}
	/* a failed read is reported, and not cached as a value */
	if (!err) {
		// The time is taken after the hooks, so a slow read does not use up its own cache period.
		// After a failure the old stamp stays, and as it has already expired the next show tries
		// again.
		info->last_updated = jiffies;
		info->valid = true;
	}
out:
	mutex_unlock(&info->update_lock);
	return err;
}

/* (w × 1000) scaled by the exponent of a linear VOUT_MODE, or × 1000. */
static s64 psu_vout(s64 w, u8 mode)
{
	int n;

	// The top three bits of the mode select the data format, and zero there means linear. For
	// other formats there is no exponent to apply.
	if (mode & 0xe0)
		return w * 1000;
	// The low five bits are a two's complement exponent: mode 0x17 gives -9, so a word of 6144
	// becomes 6144000 / 512 = 12000 millivolts. Multiplying by 1000 before the division keeps the
	// fraction of a volt.
	n = sign_extend32(mode & 0x1f, 4);
	if (n < 0)
		return div_s64(w * 1000, 1 << -n);
	return w * (1 << n) * 1000;
}

static int psu_read_mode(struct i2c_client *client)
{
	// Returns the mode byte or a negative errno. Callers test the sign before handing it to
	// psu_vout, whose u8 parameter would turn an error into a mode.
	return i2c_smbus_read_byte_data(client, PSU_VOUT_MODE);
}

static ssize_t psu_show_default(struct device *dev, struct device_attribute *da,
				char *buf)
{
	// The files have to sit on the I2C client's own device, since the client, its platform data
	// and the cache slots are all reached from dev.
	struct i2c_client *client = to_i2c_client(dev);
	struct sensor_device_attribute *attr = to_sensor_dev_attr(da);
	PSU_PDATA *pdata = dev_get_platdata(dev);
	struct psu_data *data = i2c_get_clientdata(client);
	const char *name = da->attr.name;
	PSU_DATA_ATTR *adata = NULL;
	struct psu_attr_info *info = NULL;
	int i, ret, mode, w;
	u16 word;

	// Finds the description entry behind the file, by its own name or by the second name of its
	// index. There is no break, so the last match wins, and info is taken at the same position as
	// adata.
	for (i = 0; i < pdata->len; i++) {
		PSU_DATA_ATTR *a = &pdata->psu_attrs[i];
		const char *second = NULL;

		// psu_probe left this NULL for a name without a record.
		if (!a->access_data)
			continue;
		if (a->access_data->index >= 0 &&
		    a->access_data->index < PSU_NUM_ATTRS)
			second = psu_second_name[a->access_data->index];
		if (!strcmp(name, a->aname) || (second && !strcmp(name, second))) {
			adata = a;
			info = &data->attr_info[i];
		}
	}
	if (!adata) {
		dev_info(dev, "%s is not supported attribute for this client\n",
			 name);
		return sysfs_emit(buf, "0\n");
	}
	if (attr->index == PSU_V_OUT) {
		/* read live at every show */
		w = i2c_smbus_read_word_data(client, PSU_READ_VOUT);
		if (w < 0)
			return w;
		mode = psu_read_mode(client);
		if (mode < 0)
			return mode;
		return sysfs_emit(buf, "%d\n", (int)psu_vout((u16)w, mode));
	}
	// A failed read goes to the reader of the file as its errno instead of a stale number.
	ret = psu_update_attr(client, adata, info);
	if (ret)
		return ret;
	word = info->val.shortval;

	switch (attr->index) {
	case PSU_PRESENT:
	case PSU_POWER_GOOD:
		return sysfs_emit(buf, "%d\n", info->val.intval);
	case PSU_MODEL_NAME:
	case PSU_MFR_ID:
	case PSU_SERIAL_NUM:
	case PSU_FAN_DIR:
		return sysfs_emit(buf, "%s\n", info->val.strval);
	case PSU_V_OUT_MIN:
	case PSU_V_OUT_MAX:
		mode = psu_read_mode(client);
		if (mode < 0)
			return mode;
		return sysfs_emit(buf, "%d\n", (int)psu_vout((s16)word, mode));
	case PSU_P_OUT:
	case PSU_P_IN:
		/* microwatts: above 2147 W no longer an int */
		return sysfs_emit(buf, "%lld\n", pmbus_linear11(word, 1000000));
	case PSU_FAN1_SPEED:
		return sysfs_emit(buf, "%d\n", (int)pmbus_linear11(word, 1));
	// Shown in thousandths of the unit. As an example, 0xf0c8 holds exponent -2 and mantissa 200,
	// which is 50, and shows as 50000.
	case PSU_I_OUT:
	case PSU_P_OUT_MAX:
	case PSU_TEMP1_INPUT:
	case PSU_TEMP1_HIGH_THRESHOLD:
	case PSU_V_IN:
	case PSU_I_IN:
		return sysfs_emit(buf, "%d\n", (int)pmbus_linear11(word, 1000));
	}
	// Reached when a record carries an index that has no case above, so an index added to the enum
	// needs one here.
	dev_info(dev, "%s: Unable to find attribute index for %s\n", __func__,
		 name);
	return sysfs_emit(buf, "0\n");
}

/* ---- records ---- */

#define PSU_RECORD(_var, _index, _get)					\
	PSU_SYSFS_ATTR_DATA _var = {					\
		.index = _index, .mode = 0444, .show = psu_show_default,	\
		.do_get = _get,						\
	};								\
	EXPORT_SYMBOL(_var)

// The records are writable so that a board module can swap their hooks. The get hooks are looked
// up through the record at each refresh, but mode, show, store and index are copied into the
// attribute at probe, and changing those later has no effect on existing files.
PSU_RECORD(access_psu_present, PSU_PRESENT, zuvex_i2c_get_psu_byte_default);
PSU_RECORD(access_psu_model_name, PSU_MODEL_NAME, zuvex_i2c_get_psu_block_default);
PSU_RECORD(access_psu_power_good, PSU_POWER_GOOD, zuvex_i2c_get_psu_byte_default);
PSU_RECORD(access_psu_mfr_id, PSU_MFR_ID, zuvex_i2c_get_psu_block_default);
PSU_RECORD(access_psu_serial_num, PSU_SERIAL_NUM, zuvex_i2c_get_psu_block_default);
PSU_RECORD(access_psu_fan_dir, PSU_FAN_DIR, zuvex_i2c_get_psu_block_default);
PSU_RECORD(access_psu_v_out, PSU_V_OUT, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_v_out_min, PSU_V_OUT_MIN, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_v_out_max, PSU_V_OUT_MAX, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_i_out, PSU_I_OUT, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_p_out, PSU_P_OUT, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_p_out_max, PSU_P_OUT_MAX, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_fan1_speed_rpm, PSU_FAN1_SPEED, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_temp1_input, PSU_TEMP1_INPUT, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_temp1_high_threshold, PSU_TEMP1_HIGH_THRESHOLD,
	   zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_v_in, PSU_V_IN, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_i_in, PSU_I_IN, zuvex_i2c_get_psu_word_default);
PSU_RECORD(access_psu_p_in, PSU_P_IN, zuvex_i2c_get_psu_word_default);

typedef struct {
	char name[PZMF_NAME_LEN];
	PSU_SYSFS_ATTR_DATA *a_ptr;
} PSU_SYSFS_ATTR_DATA_ENTRY;

// The strings are what a platform description has to use as attribute names, and they also become
// the file names.
static PSU_SYSFS_ATTR_DATA_ENTRY psu_sysfs_attr_data_tbl[] = {
	{ "psu_present", &access_psu_present },
	{ "psu_model_name", &access_psu_model_name },
	{ "psu_power_good", &access_psu_power_good },
	{ "psu_mfr_id", &access_psu_mfr_id },
	{ "psu_serial_num", &access_psu_serial_num },
	{ "psu_fan_dir", &access_psu_fan_dir },
	{ "psu_v_out", &access_psu_v_out },
	{ "psu_v_out_min", &access_psu_v_out_min },
	{ "psu_v_out_max", &access_psu_v_out_max },
	{ "psu_i_out", &access_psu_i_out },
	{ "psu_p_out", &access_psu_p_out },
	{ "psu_p_out_max", &access_psu_p_out_max },
	{ "psu_fan1_speed_rpm", &access_psu_fan1_speed_rpm },
	{ "psu_temp1_input", &access_psu_temp1_input },
	{ "psu_temp1_high_threshold", &access_psu_temp1_high_threshold },
	{ "psu_v_in", &access_psu_v_in },
	{ "psu_i_in", &access_psu_i_in },
	{ "psu_p_in", &access_psu_p_in },
};

// Returns the live record itself, not a copy, or NULL for an unknown name. The match is exact.
void *get_psu_access_data(char *name)
{
	int i;

	for (i = 0; i < ARRAY_SIZE(psu_sysfs_attr_data_tbl); i++)
		if (!strcmp(psu_sysfs_attr_data_tbl[i].name, name))
			return psu_sysfs_attr_data_tbl[i].a_ptr;
	return NULL;
}
EXPORT_SYMBOL(get_psu_access_data);

int example_fun(void)
{
	pzmf_info(TAG, "CALLING FUN...\n");
	return 0;
}
EXPORT_SYMBOL(example_fun);

/* ---- probe and remove ---- */

static struct attribute *psu_make_attr(const char *name,
				       const PSU_SYSFS_ATTR_DATA *rec)
{
	// Builds one file from a record. The structure and its copy of the name are separate
	// allocations, both released by psu_free_attrs.
	struct sensor_device_attribute *s = kzalloc(sizeof(*s), GFP_KERNEL);
	char *n;

	if (!s)
		return NULL;
	n = kstrndup(name, PZMF_NAME_LEN, GFP_KERNEL);
	if (!n) {
		kfree(s);
		return NULL;
	}
	// Gives the attribute its own lockdep key, which sysfs expects of attributes that are
	// allocated at run time.
	sysfs_attr_init(&s->dev_attr.attr);
	s->dev_attr.attr.name = n;
	s->dev_attr.attr.mode = rec->mode;
	s->dev_attr.show = rec->show;
	s->dev_attr.store = rec->store;
	s->index = rec->index;
	return &s->dev_attr.attr;
}

static void psu_free_attrs(struct i2c_client *client, struct psu_data *data)
{
	int i;

	// Walks the whole array instead of stopping at the first NULL, because slots can be empty
	// between used ones. This also lets the failure path of psu_probe call it with a half-filled
	// list.
	for (i = 0; i < PSU_MAX_ATTRS; i++) {
		struct attribute *a = data->psu_attribute_list[i];

		if (!a)
			continue;
		// The name goes first, as the pointer to it lives in the structure freed next.
		kfree(a->name);
		kfree(to_sensor_dev_attr(container_of(a, struct device_attribute, attr)));
		data->psu_attribute_list[i] = NULL;
		dev_dbg(&client->dev, "%s: Freed all the memory allocated for attributes\n",
			__func__);
	}
}

/* Attribute slots the description needs: its entries and second names. */
static int psu_slots(const PSU_PDATA *pdata)
{
	// A description with all 18 known names needs 18 slots plus five for the second names, 23 in
	// total. An unknown name still counts, since its position stays reserved.
	int i, n = pdata->len;

	for (i = 0; i < pdata->len; i++) {
		PSU_SYSFS_ATTR_DATA *rec =
			get_psu_access_data(pdata->psu_attrs[i].aname);

		if (rec && rec->index >= 0 && rec->index < PSU_NUM_ATTRS &&
		    psu_second_name[rec->index])
			n++;
	}
	return n;
}

static int psu_probe(struct i2c_client *client)
{
	PSU_PDATA *pdata;
	struct psu_data *data;
	int i, k = 0, ret;

	if (!client) {
		pzmf_err(TAG, "NULL Client.. \n");
		return 0;
	}
	// Runs before the platform data is looked at, so the hook can still adjust it.
	if (pzmf_psu_ops.pre_probe) {
		ret = pzmf_psu_ops.pre_probe(client);
		if (ret)
			return ret;
	}
	pdata = dev_get_platdata(&client->dev);
	if (!pdata || pdata->len < 0 || (pdata->len && !pdata->psu_attrs))
		return -EINVAL;
	if (!i2c_check_functionality(client->adapter, I2C_FUNC_SMBUS_I2C_BLOCK))
		return -EIO;
	/* the list holds 31 attributes and its end */
	if (psu_slots(pdata) > PSU_MAX_ATTRS - 1) {
		dev_err(&client->dev, "%s: %d attributes do not fit\n", __func__,
			psu_slots(pdata));
		return -EINVAL;
	}
	data = kzalloc(sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	data->index = pdata->idx - 1;
	data->num_psu_fans = pdata->num_psu_fans;
	data->num_attr = pdata->len;
	// Has to precede hwc_register, because a show can arrive as soon as the files exist and starts
	// from this pointer.
	i2c_set_clientdata(client, data);

	for (i = 0; i < pdata->len; i++) {
		PSU_DATA_ATTR *a = &pdata->psu_attrs[i];
		PSU_SYSFS_ATTR_DATA *rec = get_psu_access_data(a->aname);
		struct psu_attr_info *info = &data->attr_info[i];

		// Stored even when NULL, which is how psu_show_default recognises an entry to pass over.
		a->access_data = rec;
		if (!rec) {
			pzmf_err(TAG, "%s: Wrong attribute name provided by user '%s'\n",
				 __func__, a->aname);
			continue;
		}
		data->psu_attribute_list[i] = psu_make_attr(a->aname, rec);
		if (!data->psu_attribute_list[i]) {
			ret = -ENOMEM;
			goto fail;
		}
		strscpy(info->name, a->aname, sizeof(info->name));
		info->valid = false;
		mutex_init(&info->update_lock);
		if (rec->index >= 0 && rec->index < PSU_NUM_ATTRS &&
		    psu_second_name[rec->index]) {
			// Second names are packed behind the description's own slots: with len 18 the first
			// goes to slot 18 and the next to 19. k moves on in the check below.
			data->psu_attribute_list[pdata->len + k] =
				psu_make_attr(psu_second_name[rec->index], rec);
			if (!data->psu_attribute_list[pdata->len + k++]) {
				ret = -ENOMEM;
				goto fail;
			}
		}
	}
	// The zeroed array ends the list by itself, as psu_slots made sure that the last slot stays
	// unused.
	data->psu_attribute_group.attrs = data->psu_attribute_list;
	ret = hwc_register(client, &data->psu_attribute_group, client->name,
			   &data->hwmon_dev);
	if (ret)
		goto fail;
	dev_info(&client->dev, "%s: psu '%s'\n", dev_name(data->hwmon_dev),
		 client->name);
	if (pzmf_psu_ops.post_probe) {
		ret = pzmf_psu_ops.post_probe(client);
		if (ret) {
			// The files have to be gone before the failure path frees the attributes and data
			// behind them.
			hwc_unregister(client, &data->psu_attribute_group,
				       data->hwmon_dev);
			goto fail;
		}
	}
	return 0;
fail:
	// Platform data is not freed here. Only psu_remove does that, for a client that was bound.
	psu_free_attrs(client, data);
	kfree(data);
	return ret;
}

static void psu_remove(struct i2c_client *client)
{
	struct psu_data *data = i2c_get_clientdata(client);
	PSU_PDATA *pdata = dev_get_platdata(&client->dev);
	int ret;

	// Both remove hooks run while the files and client data still exist, and their errors are
	// logged without stopping the removal.
	if (pzmf_psu_ops.pre_remove) {
		ret = pzmf_psu_ops.pre_remove(client);
		if (ret)
			dev_warn(&client->dev, "pre_remove failed (%d)\n", ret);
	}
	if (pzmf_psu_ops.post_remove) {
		ret = pzmf_psu_ops.post_remove(client);
		if (ret)
			dev_warn(&client->dev, "post_remove failed (%d)\n", ret);
	}
	// Unregistering comes first because the shows use the attributes, the cache slots and the
	// platform data released below.
	hwc_unregister(client, &data->psu_attribute_group, data->hwmon_dev);
	psu_free_attrs(client, data);
	kfree(data);
	/* the core handed the description to the client */
	if (pdata) {
		dev_dbg(&client->dev, "%s: Freeing platform subdata\n", __func__);
		// The array is freed before the structure that points to it. Clearing platform_data
		// afterwards makes a later probe of the same client stop with -EINVAL instead of following
		// a freed pointer.
		kfree(pdata->psu_attrs);
		dev_dbg(&client->dev, "%s: Freeing platform data\n", __func__);
		kfree(pdata);
		client->dev.platform_data = NULL;
	}
}

// Both names lead to the same probe, which does not read the numbers. What a client shows depends
// on its platform description alone.
static const struct i2c_device_id psu_id[] = {
	{ "hvk19", 0 },		/* eeprom_intf */
	{ "psu_pmbus", 1 },	/* smbus_intf */
	{}
};
MODULE_DEVICE_TABLE(i2c, psu_id);

static struct i2c_driver psu_driver = {
	.class = I2C_CLASS_HWMON,
	.driver = {
		.name = "psu",
	},
	.probe_new = psu_probe,
	.remove = psu_remove,
	.id_table = psu_id,
};

int psu_init(void)
{
	int ret;

	if (pzmf_psu_ops.pre_init) {
		ret = pzmf_psu_ops.pre_init();
		if (ret)
			return ret;
	}
	pzmf_info(TAG, "GENERIC_PSU_DRIVER.. init Invoked..\n");
	ret = i2c_add_driver(&psu_driver);
	if (ret)
		return ret;
	return pzmf_psu_ops.post_init ? pzmf_psu_ops.post_init() : 0;
}
EXPORT_SYMBOL(psu_init);

void psu_exit(void)
{
	pzmf_info(TAG, "GENERIC_PSU_DRIVER.. exit\n");
	if (pzmf_psu_ops.pre_exit)
		pzmf_psu_ops.pre_exit();
	// Unbinds the remaining clients through psu_remove, so pre_exit still sees them bound and
	// post_exit does not.
	i2c_del_driver(&psu_driver);
	if (pzmf_psu_ops.post_exit)
		pzmf_psu_ops.post_exit();
}
EXPORT_SYMBOL(psu_exit);

module_init(psu_init);
module_exit(psu_exit);

MODULE_DESCRIPTION("PZMF PSU client");
MODULE_LICENSE("GPL");
