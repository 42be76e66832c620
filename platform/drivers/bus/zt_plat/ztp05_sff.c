// SPDX-License-Identifier: GPL-2.0
/*
 * ztp05: /sys/zt_plat/sff, a directory per pluggable transceiver, named by
 * the platform data back-end.
 */
#include "zt_tree.h"

// Holds the transceiver count, the directory list and the top object. Loading asks for the count,
// then creates one directory per transceiver, with sff_dir_name supplying each name from the
// back-end instead of a fixed format. A read of a present file goes the other way, from the
// directory's index to the back-end, which writes the text itself.
static struct {
	int sff_number;
	struct zt_dirs sff;		/* sff/<name of n>, n from 1 */
	struct switch_obj *obj;		/* sff */
} sff_t;

static ssize_t num_sffs_show(struct switch_obj *obj,
			     struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", sff_t.sff_number);
}

static ssize_t sff_present_show(struct switch_obj *obj,
				struct switch_attribute *attr, char *buf)
{
	ssize_t ret;

	ZT_OP(get_sff_cpld_info);
	// The back-end fills the sysfs buffer directly, which is one page long, and returns the length
	// of the text or a negative error.
	ret = g_drv->get_sff_cpld_info(obj->index, ZT_SFF_MODULE_PRESENT, buf,
				       PAGE_SIZE);
	if (ret < 0)
		zt_err("sff: %s sff_cpld_info_show error. sff index:0x%x, sff cpld attr type:0x%x, ret:%zd\n",
		       __func__, obj->index, ZT_SFF_MODULE_PRESENT, ret);
	// Reached on failure too: a negative ret is passed on for zt_show_text to deal with.
	return zt_show_text(buf, ret);
}

static ssize_t sff_dir_name(unsigned int index, char *buf, int len)
{
	ssize_t ret;

	// A back-end without the naming routine takes the same path as one that fails, so the check
	// below covers both.
	if (!g_drv->get_sff_dir_name)
		ret = zt_missing(__func__, "g_drv->get_sff_dir_name");
	else
		ret = g_drv->get_sff_dir_name(index, buf, len);
	if (ret < 0)
		zt_err("sff: %s sff index:%d, get sff dir name error. please check sff config.\n",
		       __func__, index);
	return ret;
}

static struct switch_attribute num_sffs_attr =
	__ATTR(num_sffs, 0444, num_sffs_show, NULL);
static struct switch_attribute sff_present_attr =
	__ATTR(present, 0444, sff_present_show, NULL);

static struct attribute *sff_dir_attrs[] = {
	&num_sffs_attr.attr,
	NULL,
};

static struct attribute *sff_attrs[] = {
	&sff_present_attr.attr,
	NULL,
};

static const struct attribute_group sff_dir_group = { .attrs = sff_dir_attrs };
static const struct attribute_group sff_group = { .attrs = sff_attrs };

static const struct zt_front front = {
	.tag = "sff",
	.dir = "sff",
	.start = "zt_sff_init...",
	.ok = "zt_sff_init ok.",
	.unload = "zt_sff_exit ok.",
	.dir_err = "zt_plat_kobject_create sff error!",
	.grp_err = "create sff dir attrs error!",
	.group = &sff_dir_group,
};

static int __init zt_sff_init(void)
{
	int ret, n;

	ret = zt_front_start(&front, __func__, &sff_t.obj);
	if (ret)
		return ret;
	ret = zt_count(__func__, ZT_MAIN_DEV_SFF, ZT_MINOR_DEV_NONE, &n);
	if (ret)
		goto top;
	// Here an empty tree is an error: with n = 0 the top directory is removed and loading fails
	// with -EINVAL.
	if (n <= 0) {
		zt_err("sff: %s ERROR. port number:%d\n", __func__, n);
		ret = -EINVAL;
		goto top;
	}
	sff_t.sff_number = n;
	// The format is NULL because the callback names the directories. Numbers start at 1, so n = 32
	// covers indexes 1 to 32.
	ret = zt_dirs_make(&sff_t.sff, n, 1, NULL, sff_dir_name, sff_t.obj,
			   &sff_group);
	if (ret)
		goto top;
	zt_front_ok(&front, __func__);
	return 0;
top:
	zt_plat_kobject_delete(&sff_t.obj);
	return ret;
}

static void __exit zt_sff_exit(void)
{
	// The transceiver directories go before their parent.
	zt_dirs_remove(&sff_t.sff);
	zt_front_stop(&front, __func__, &sff_t.obj);
}

module_init(zt_sff_init);
module_exit(zt_sff_exit);
MODULE_DESCRIPTION("zt_plat transceiver tree");
MODULE_LICENSE("GPL");
