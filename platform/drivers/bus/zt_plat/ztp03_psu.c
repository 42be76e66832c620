// SPDX-License-Identifier: GPL-2.0
/*
 * ztp03: /sys/zt_plat/psu, a directory per PSU with its status files and
 * an empty directory per PSU temperature.
 */
#include "zt_tree.h"

// Holds the state of the PSU tree: the counts, the PSU directories, their temperature directories
// and the top object. The status files carry no data of their own; each read passes the PSU number
// in obj->index to one back-end routine and prints its result as a status. zt_psu_init fills this
// from the top down, and zt_psu_exit empties it from the bottom up.
static struct {
	int psu_number;
	int temp_number;		/* the same for every PSU */
	struct zt_dirs psu;		/* psu/psu<n>, n from 1 */
	struct zt_dirs *temp;		/* psu/psu<n>/temp<m> per PSU, m from 0 */
	struct switch_obj *obj;		/* psu */
} psu_t;

static ssize_t num_psus_show(struct switch_obj *obj,
			     struct switch_attribute *attr, char *buf)
{
	return sprintf(buf, "%d\n", psu_t.psu_number);
}

static ssize_t psu_present_show(struct switch_obj *obj,
				struct switch_attribute *attr, char *buf)
{
	ZT_OP(get_psu_present_status);
	// obj->index is the n of psu<n>, so a read in psu1 asks the back-end about PSU 1, not 0.
	return zt_show_status(buf, g_drv->get_psu_present_status(obj->index));
}

static ssize_t psu_output_show(struct switch_obj *obj,
			       struct switch_attribute *attr, char *buf)
{
	ZT_OP(get_psu_output_status);
	return zt_show_status(buf, g_drv->get_psu_output_status(obj->index));
}

static ssize_t psu_alert_show(struct switch_obj *obj,
			      struct switch_attribute *attr, char *buf)
{
	ZT_OP(get_psu_alert_status);
	return zt_show_status(buf, g_drv->get_psu_alert_status(obj->index));
}

static struct switch_attribute num_psus_attr =
	__ATTR(num_psus, 0444, num_psus_show, NULL);
static struct switch_attribute psu_present_attr =
	__ATTR(present, 0444, psu_present_show, NULL);
static struct switch_attribute psu_output_attr =
	__ATTR(output, 0444, psu_output_show, NULL);
static struct switch_attribute psu_alert_attr =
	__ATTR(alert, 0444, psu_alert_show, NULL);

static struct attribute *psu_dir_attrs[] = {
	&num_psus_attr.attr,
	NULL,
};

static struct attribute *psu_attrs[] = {
	&psu_present_attr.attr,
	&psu_output_attr.attr,
	&psu_alert_attr.attr,
	NULL,
};

static const struct attribute_group psu_dir_group = { .attrs = psu_dir_attrs };
static const struct attribute_group psu_group = { .attrs = psu_attrs };

static const struct zt_front front = {
	.tag = "psu",
	.dir = "psu",
	.start = "zt_psu_init...",
	.ok = "zt_psu_init ok.",
	.unload = "zt_psu_exit ok.",
	.dir_err = "zt_plat_kobject_create psu error!",
	.grp_err = "create psu dir attrs error!",
	.group = &psu_dir_group,
};

static int __init zt_psu_init(void)
{
	int ret, n;

	ret = zt_front_start(&front, __func__, &psu_t.obj);
	if (ret)
		return ret;
	// Has to precede the temperature level, which is built inside the directories made here.
	ret = zt_units_make(&front, __func__, ZT_MAIN_DEV_PSU, "psu%d",
			    &psu_t.psu_number, &psu_t.psu, psu_t.obj, &psu_group);
	if (ret)
		goto top;
	ret = zt_count(__func__, ZT_MAIN_DEV_PSU, ZT_MINOR_DEV_TEMP, &n);
	if (ret)
		goto psus;
	// PSUs without temperatures are valid, so this is logged as information and the load goes on.
	// A negative count is turned into 0 as well, which keeps it out of temp_number and
	// zt_level_make.
	if (n < 1) {
		zt_info("psu: %s psu temp_num:%d, don't need creat temp directory.\n",
			__func__, n);
		n = 0;
	}
	psu_t.temp_number = n;
	// The NULL group is why these directories hold no files. With n = 2 each PSU gets temp0 and
	// temp1.
	ret = zt_level_make(&psu_t.temp, &psu_t.psu, n, 0, "temp%d", NULL);
	if (ret)
		goto psus;
	zt_front_ok(&front, __func__);
	return 0;
// Falls through to top, so the PSU directories go before the directory that holds them.
psus:
	zt_dirs_remove(&psu_t.psu);
top:
	zt_plat_kobject_delete(&psu_t.obj);
	return ret;
}

static void __exit zt_psu_exit(void)
{
	// The temperature level is removed while the PSU list it is passed is still intact.
	zt_level_remove(&psu_t.temp, &psu_t.psu);
	zt_dirs_remove(&psu_t.psu);
	zt_front_stop(&front, __func__, &psu_t.obj);
}

module_init(zt_psu_init);
module_exit(zt_psu_exit);
MODULE_DESCRIPTION("zt_plat PSU tree");
MODULE_LICENSE("GPL");
