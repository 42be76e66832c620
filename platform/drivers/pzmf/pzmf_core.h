/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Services of the PZMF core modules as their board modules use them: the
 * device directory and typed data attributes, CPLD and FPGA register access
 * by I2C address, the CPLD mux routines, the FPGA PCI core's hooks and the
 * PSU and fan clients' exported attribute records.
 */
#ifndef PZMF_CORE_H
#define PZMF_CORE_H

#include <linux/i2c.h>
#include <linux/i2c-mux.h>
#include <linux/kobject.h>
#include <linux/mutex.h>
#include <linux/pci.h>
#include <linux/printk.h>
#include <linux/sysfs.h>
#include <linux/types.h>

#define PZMF_NAME_LEN 32

/* Each message follows a line holding the module's tag and a tab. */
#define pzmf_info(tag, fmt, ...) do {			\
	pr_info("%s\t\n", tag);				\
	pr_info(fmt, ##__VA_ARGS__);			\
} while (0)
#define pzmf_err(tag, fmt, ...) do {			\
	pr_err("%s\t\n", tag);				\
	pr_err(fmt, ##__VA_ARGS__);			\
} while (0)
#define pzmf_dbg(tag, fmt, ...) do {			\
	pr_debug("%s\t\n", tag);			\
	pr_debug(fmt, ##__VA_ARGS__);			\
} while (0)

/* ---- pzmf_client_module: device directory and data attributes ---- */

enum pzmf_data_type {
	PZMF_CHAR,
	PZMF_UINT32,
	PZMF_INT_HEX,
	PZMF_INT_DEC,
	PZMF_USHORT,
};

/* A sysfs file over one field: text of at most len bytes, or a number. */
struct pzmf_data_attribute {
	struct kobj_attribute dev_attr;
	int type;
	int len;
	void *addr;
};

#define to_pzmf_data_attr(a) container_of(a, struct pzmf_data_attribute, dev_attr)

#define PZMF_DATA_ATTR_INIT(_name, _mode, _show, _store, _type, _len, _addr) { \
	.dev_attr = __ATTR(_name, _mode, _show, _store),		\
	.type = _type, .len = _len, .addr = _addr,			\
}
#define PZMF_DATA_ATTR(_var, _name, _mode, _show, _store, _type, _len, _addr) \
	struct pzmf_data_attribute _var =				\
		PZMF_DATA_ATTR_INIT(_name, _mode, _show, _store, _type, _len, _addr)

struct kobject *get_device_i2c_kobj(void);
#ifndef PZMF_OWN_DATA_OPS
ssize_t show_pzmf_data(struct kobject *kobj, struct kobj_attribute *attr,
		       char *buf);
ssize_t store_pzmf_data(struct kobject *kobj, struct kobj_attribute *attr,
			const char *buf, size_t count);
#endif

/* ---- pzmf_cpld_driver: byte access of a CPLD client by address ---- */

int board_i2c_cpld_read(unsigned short cpld_addr, u8 reg);
int board_i2c_cpld_write(unsigned short cpld_addr, u8 reg, u8 value);
int board_i2c_cpld_read_new(unsigned short cpld_addr, const char *name,
			    u8 reg);
int board_i2c_cpld_write_new(unsigned short cpld_addr, const char *name,
			     u8 reg, u8 value);

/* ---- pzmf_k07: byte access of an FPGA reached over I2C by address ---- */

int board_i2c_fpga_read(unsigned short i2c_addr, u8 reg);
int board_i2c_fpga_write(unsigned short i2c_addr, u8 reg, u8 value);

/* ---- pzmf_cpldmux_driver ---- */

#define CPLDMUX_MAX_CHAN 32

typedef struct {
	int chan_num;
	char chan_device[128];
	int cpld_devaddr;
	int cpld_offset;
	int cpld_sel;
	int cpld_desel;
} CPLDMUX_CHAN_DATA;

typedef struct {
	int parent_bus;
	int base_chan;
	int num_chan;
	int chan_cache;
	struct i2c_client *cpld;
	CPLDMUX_CHAN_DATA chan_data[CPLDMUX_MAX_CHAN];
} CPLDMUX_PDATA;

typedef struct {
	struct i2c_adapter *parent;
	u32 last_chan;
	CPLDMUX_PDATA data;
} CPLDMUX_PRIV_DATA;

typedef struct {
	int (*select)(struct i2c_mux_core *muxc, u32 chan);
	int (*deselect)(struct i2c_mux_core *muxc, u32 chan);
} PZMF_CPLDMUX_OPS;

extern PZMF_CPLDMUX_OPS pzmf_cpldmux_ops;

/* ---- pzmf_fpgapci_driver ---- */

typedef struct {
	u32 vendor_id;
	u32 device_id;
	u32 virt_bus;
	u32 virt_i2c_ch;
	u32 data_base_offset;
	u32 data_size;
	u32 i2c_ch_base_offset;
	u32 i2c_ch_size;
} FPGA_OPS_DATA;

/* Driver data of the FPGA's PCI device, the parent of its adapters. */
struct fpgapci_devdata {
	struct pci_dev *pci_dev;
	unsigned long fpga_data_base_addr;	/* mapped */
	unsigned long fpga_i2c_ch_base_addr;	/* mapped */
	u32 fpga_i2c_ch_size;
	u32 max_fpga_i2c_ch;
	unsigned long bar_length;
};

int pzmf_fpgapci_register(FPGA_OPS_DATA *data);
extern int (*pzmf_i2c_pci_add_numbered_bus)(struct i2c_adapter *adap,
					    int index);
extern u32 (*ptr_fpgapci_read)(u32 offset);
extern int (*ptr_fpgapci_write)(u32 offset, u32 value);
extern void __iomem *fpga_ctl_addr;

/* ---- pzmf_fpgai2c_module ---- */

typedef struct {
	struct mutex fpga_lock;
	u32 reg_addr;
} PZMF_FPGAI2C_DATA;

extern PZMF_FPGAI2C_DATA pzmf_fpgai2c_data;

/* ---- PSU client records (pzmf_psu_driver_module or a board copy) ---- */

typedef struct psu_sysfs_attr_data PSU_SYSFS_ATTR_DATA;

typedef struct {
	char aname[PZMF_NAME_LEN];
	char devtype[PZMF_NAME_LEN];
	char devname[PZMF_NAME_LEN];
	u32 devaddr;
	u32 offset;
	u32 mask;
	u32 cmpval;
	u32 len;
	PSU_SYSFS_ATTR_DATA *access_data;
} PSU_DATA_ATTR;

typedef struct {
	int idx;
	int num_psu_fans;
	int len;
	PSU_DATA_ATTR *psu_attrs;
} PSU_PDATA;

struct psu_attr_info {
	char name[PZMF_NAME_LEN];
	struct mutex update_lock;
	bool valid;
	unsigned long last_updated;
	u8 status;
	union {
		char strval[PZMF_NAME_LEN];
		int intval;
		u16 shortval;
		u8 charval;
	} val;
};

typedef int (*psu_hook_t)(void *client, PSU_DATA_ATTR *adata, void *data);

struct psu_sysfs_attr_data {
	int index;
	u16 mode;
	ssize_t (*show)(struct device *dev, struct device_attribute *da,
			char *buf);
	psu_hook_t pre_get;
	psu_hook_t do_get;
	psu_hook_t post_get;
	ssize_t (*store)(struct device *dev, struct device_attribute *da,
			 const char *buf, size_t count);
	psu_hook_t pre_set;
	psu_hook_t do_set;
	psu_hook_t post_set;
	void *data;
};

typedef struct {
	int (*pre_init)(void);
	int (*post_init)(void);
	int (*pre_probe)(struct i2c_client *client);
	int (*post_probe)(struct i2c_client *client);
	int (*pre_remove)(struct i2c_client *client);
	int (*post_remove)(struct i2c_client *client);
	int (*pre_exit)(void);
	int (*post_exit)(void);
} pzmf_ops_t;

extern pzmf_ops_t pzmf_psu_ops;
void *get_psu_access_data(char *name);
int example_fun(void);
int psu_init(void);
void psu_exit(void);

extern PSU_SYSFS_ATTR_DATA access_psu_v_out;
extern PSU_SYSFS_ATTR_DATA access_psu_serial_num;
extern PSU_SYSFS_ATTR_DATA access_psu_model_name;

/* ---- fan client records (pzmf_fan_driver_module) ---- */

typedef struct {
	char aname[PZMF_NAME_LEN];
	char devtype[PZMF_NAME_LEN];
	char devname[PZMF_NAME_LEN];
	u32 devaddr;
	u32 offset;
	u32 mask;
	u32 len;
} FAN_DATA_ATTR;

typedef struct {
	int idx;
	int len;
	FAN_DATA_ATTR *fan_attrs;
} FAN_PDATA;

struct fan_attr_info {
	char name[PZMF_NAME_LEN];
	struct mutex update_lock;
	union {
		int intval;
		char strval[PZMF_NAME_LEN];
	} val;
};

typedef int (*fan_hook_t)(void *client, FAN_DATA_ATTR *adata, void *data);

typedef struct {
	int index;
	u16 mode;
	fan_hook_t do_get;
	void *data;
} FAN_SYSFS_ATTR_DATA;

int zuvex_i2c_get_fan_rpm_custom(void *client, FAN_DATA_ATTR *adata,
				 void *data);

extern FAN_SYSFS_ATTR_DATA data_fan1_input, data_fan2_input, data_fan3_input,
	data_fan4_input, data_fan5_input, data_fan6_input, data_fan7_input,
	data_fan8_input;

#endif /* PZMF_CORE_H */
