// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_client_module: test stand-in of the PZMF core's client module.  It
 * owns the PZMF device directory (/sys/kernel/pzmf), serves typed data
 * attributes for the board modules, and instantiates the PSU and fan
 * clients that the core would create from a platform description, with
 * the description as platform data (the client frees it at remove).
 * Never part of a deliverable.
 *
 * Parameter no_dir=1 offers no device directory.
 *
 * debugfs (pzmf_client/):
 *   attr   "<aname> <devtype> <devname> <devaddr> <offset> <mask> <cmpval> <len>"
 *          (numbers hex) appends an entry to the staged description
 *   new    "psu|fan <type> <bus> <addr> <idx> [<num_fans>]" creates a
 *          client of device type <type> with the staged description and
 *          clears it
 *   del    "<bus> <addr>" deletes a client made by new
 */
#include <linux/debugfs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/slab.h>
#include <linux/string.h>

#include "pzmf_core.h"

#define PZC_MAX_ATTRS 40
#define PZC_MAX_CLIENTS 8

static bool no_dir;
module_param(no_dir, bool, 0444);
MODULE_PARM_DESC(no_dir, "offer no PZMF device directory");

static struct kobject *pzc_kobj;
static struct dentry *pzc_dir;
static DEFINE_MUTEX(pzc_lock);	/* the staged description and the clients */
static PSU_DATA_ATTR pzc_staged[PZC_MAX_ATTRS];
static int pzc_nstaged;
static struct i2c_client *pzc_clients[PZC_MAX_CLIENTS];

struct kobject *get_device_i2c_kobj(void)
{
	return pzc_kobj;
}
EXPORT_SYMBOL(get_device_i2c_kobj);

ssize_t show_pzmf_data(struct kobject *kobj, struct kobj_attribute *attr,
		       char *buf)
{
	struct pzmf_data_attribute *a = to_pzmf_data_attr(attr);

	switch (a->type) {
	case PZMF_CHAR:
		return sysfs_emit(buf, "%s\n", (char *)a->addr);
	case PZMF_UINT32:
	case PZMF_INT_HEX:
		return sysfs_emit(buf, "0x%x\n", *(u32 *)a->addr);
	case PZMF_INT_DEC:
		return sysfs_emit(buf, "%d\n", *(int *)a->addr);
	case PZMF_USHORT:
		return sysfs_emit(buf, "0x%x\n", *(u16 *)a->addr);
	}
	return 0;
}
EXPORT_SYMBOL(show_pzmf_data);

/* Text: the written text less its newline, at most len - 1 characters. */
ssize_t store_pzmf_data(struct kobject *kobj, struct kobj_attribute *attr,
			const char *buf, size_t count)
{
	struct pzmf_data_attribute *a = to_pzmf_data_attr(attr);
	size_t n;
	int ret = 0;

	switch (a->type) {
	case PZMF_CHAR:
		if (a->len < 1)
			return -EINVAL;
		n = strcspn(buf, "\n");
		n = min_t(size_t, n, a->len - 1);
		memcpy(a->addr, buf, n);
		((char *)a->addr)[n] = '\0';
		break;
	case PZMF_UINT32:
	case PZMF_INT_HEX:
		ret = kstrtou32(buf, 16, a->addr);
		break;
	case PZMF_INT_DEC:
		ret = kstrtoint(buf, 10, a->addr);
		break;
	case PZMF_USHORT:
		ret = kstrtou16(buf, 16, a->addr);
		break;
	default:
		ret = -EINVAL;
	}
	return ret ? -EINVAL : count;
}
EXPORT_SYMBOL(store_pzmf_data);

static ssize_t pzc_attr_write(struct file *f, const char __user *ubuf,
			      size_t len, loff_t *ppos)
{
	char buf[160];
	PSU_DATA_ATTR *e;
	int n;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	mutex_lock(&pzc_lock);
	if (pzc_nstaged >= PZC_MAX_ATTRS) {
		mutex_unlock(&pzc_lock);
		return -ENOSPC;
	}
	e = &pzc_staged[pzc_nstaged];
	memset(e, 0, sizeof(*e));
	n = sscanf(buf, "%31s %31s %31s %x %x %x %x %x", e->aname, e->devtype,
		   e->devname, &e->devaddr, &e->offset, &e->mask, &e->cmpval,
		   &e->len);
	if (n != 8) {
		mutex_unlock(&pzc_lock);
		return -EINVAL;
	}
	/* "-" stands for an empty text */
	if (!strcmp(e->devname, "-"))
		e->devname[0] = '\0';
	pzc_nstaged++;
	mutex_unlock(&pzc_lock);
	return len;
}

static const struct file_operations pzc_attr_fops = {
	.write = pzc_attr_write,
};

static void *pzc_pdata(bool psu, int idx, int fans, int *err)
{
	int i;

	if (psu) {
		PSU_PDATA *p = kzalloc(sizeof(*p), GFP_KERNEL);

		if (!p)
			goto nomem;
		p->psu_attrs = kmemdup(pzc_staged,
				       sizeof(PSU_DATA_ATTR) * max(pzc_nstaged, 1),
				       GFP_KERNEL);
		if (!p->psu_attrs) {
			kfree(p);
			goto nomem;
		}
		p->idx = idx;
		p->num_psu_fans = fans;
		p->len = pzc_nstaged;
		return p;
	} else {
		FAN_PDATA *p = kzalloc(sizeof(*p), GFP_KERNEL);

		if (!p)
			goto nomem;
		p->fan_attrs = kcalloc(max(pzc_nstaged, 1), sizeof(FAN_DATA_ATTR),
				       GFP_KERNEL);
		if (!p->fan_attrs) {
			kfree(p);
			goto nomem;
		}
		for (i = 0; i < pzc_nstaged; i++) {
			FAN_DATA_ATTR *f = &p->fan_attrs[i];

			strscpy(f->aname, pzc_staged[i].aname, sizeof(f->aname));
			strscpy(f->devtype, pzc_staged[i].devtype, sizeof(f->devtype));
			strscpy(f->devname, pzc_staged[i].devname, sizeof(f->devname));
			f->devaddr = pzc_staged[i].devaddr;
			f->offset = pzc_staged[i].offset;
			f->mask = pzc_staged[i].mask;
			f->len = pzc_staged[i].len;
		}
		p->idx = idx;
		p->len = pzc_nstaged;
		return p;
	}
nomem:
	*err = -ENOMEM;
	return NULL;
}

static ssize_t pzc_new_write(struct file *f, const char __user *ubuf,
			     size_t len, loff_t *ppos)
{
	struct i2c_board_info info = {};
	struct i2c_adapter *adap;
	struct i2c_client *client;
	char buf[96], kind[8];
	int bus, addr, idx, fans = 0, slot, err = 0;
	bool psu;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	if (sscanf(buf, "%7s %19s %d %x %d %d", kind, info.type, &bus, &addr,
		   &idx, &fans) < 5)
		return -EINVAL;
	psu = !strcmp(kind, "psu");
	if (!psu && strcmp(kind, "fan"))
		return -EINVAL;
	adap = i2c_get_adapter(bus);
	if (!adap)
		return -ENODEV;
	mutex_lock(&pzc_lock);
	for (slot = 0; slot < PZC_MAX_CLIENTS && pzc_clients[slot]; slot++)
		;
	if (slot == PZC_MAX_CLIENTS) {
		err = -ENOSPC;
		goto out;
	}
	info.addr = addr;
	info.platform_data = pzc_pdata(psu, idx, fans, &err);
	if (!info.platform_data)
		goto out;
	client = i2c_new_client_device(adap, &info);
	if (IS_ERR(client)) {
		err = PTR_ERR(client);
		goto out;
	}
	pzc_clients[slot] = client;
	pzc_nstaged = 0;
out:
	mutex_unlock(&pzc_lock);
	i2c_put_adapter(adap);
	return err ? err : len;
}

static const struct file_operations pzc_new_fops = {
	.write = pzc_new_write,
};

static ssize_t pzc_del_write(struct file *f, const char __user *ubuf,
			     size_t len, loff_t *ppos)
{
	char buf[32];
	int bus, addr, i, err = -ENODEV;

	if (len >= sizeof(buf))
		return -EINVAL;
	if (copy_from_user(buf, ubuf, len))
		return -EFAULT;
	buf[len] = '\0';
	if (sscanf(buf, "%d %x", &bus, &addr) != 2)
		return -EINVAL;
	mutex_lock(&pzc_lock);
	for (i = 0; i < PZC_MAX_CLIENTS; i++) {
		struct i2c_client *c = pzc_clients[i];

		if (c && c->adapter->nr == bus && c->addr == addr) {
			i2c_unregister_device(c);
			pzc_clients[i] = NULL;
			err = 0;
			break;
		}
	}
	mutex_unlock(&pzc_lock);
	return err ? err : len;
}

static const struct file_operations pzc_del_fops = {
	.write = pzc_del_write,
};

static int __init pzc_init(void)
{
	if (!no_dir) {
		pzc_kobj = kobject_create_and_add("pzmf", kernel_kobj);
		if (!pzc_kobj)
			return -ENOMEM;
	}
	pzc_dir = debugfs_create_dir("pzmf_client", NULL);
	debugfs_create_file("attr", 0200, pzc_dir, NULL, &pzc_attr_fops);
	debugfs_create_file("new", 0200, pzc_dir, NULL, &pzc_new_fops);
	debugfs_create_file("del", 0200, pzc_dir, NULL, &pzc_del_fops);
	return 0;
}

static void __exit pzc_exit(void)
{
	int i;

	debugfs_remove_recursive(pzc_dir);
	for (i = 0; i < PZC_MAX_CLIENTS; i++)
		if (pzc_clients[i])
			i2c_unregister_device(pzc_clients[i]);
	kobject_put(pzc_kobj);
}

module_init(pzc_init);
module_exit(pzc_exit);

MODULE_DESCRIPTION("Test stand-in of the PZMF core client module");
MODULE_LICENSE("GPL");
