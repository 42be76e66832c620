// SPDX-License-Identifier: GPL-2.0
/*
 * pzmf_k01: PZMF LED client.  The platform description loader describes
 * each LED, one colour state at a time, through a staging record in sysfs;
 * the LED's colour is then read or set by command (dev_ops) or through one
 * state-number file per LED.  An LED is a field of a register of a CPLD
 * ("cpld", reached by address and device name) or of an FPGA reached over
 * I2C ("fpgai2c").
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/string.h>

#define PZMF_OWN_DATA_OPS
#include "pzmf_core.h"

#define TAG "PZMF_LED"
// Most register values one colour state can list; led_match compares all of them, led_set writes
// the first.
#define LED_REG_VALUES 5
// Fills the unused places of reg_values and ends the comparison in led_match, so a listed value of
// 0xff also counts as the end.
#define LED_VALUE_END 0xff

// The order is an interface: the number indexes LED_STATUS_STR and a record's data array, and is
// what the state-number files print and accept. MAX_LED_STATUS is the array size and also stands
// for "no such state".
typedef enum {
	LED_OFF, LED_GREEN, LED_YELLOW, LED_RED, LED_BLUE, LED_GREEN_BLINK,
	LED_YELLOW_BLINK, LED_RED_BLINK, LED_BLUE_BLINK, LED_AMBER,
	LED_AMBER_BLINK, MAX_LED_STATUS,
} LED_STATUS;

// Names accepted as dev_ops load commands and as the color of set_status. Entries must keep the
// order of LED_STATUS, since the position found here is used as the state number.
static const char *const LED_STATUS_STR[] = {
	"off", "green", "yellow", "red", "blue", "green_blink",
	"yellow_blink", "red_blink", "blue_blink", "amber", "amber_blink",
};

// Index into dev_list; LED_TYPE_MAX sizes that table and is get_dev_type's answer for a name it
// does not know.
typedef enum {
	LED_SYS, LED_PSU, LED_FAN, LED_FANTRAY, LED_DIAG, LED_LOC, LED_BMC,
	LED_TYPE_MAX,
} LED_TYPE;

// A field within the register. Bits set in mask_bits lie outside the field and are preserved by a
// write; pos is the shift that brings a value to the field. Text "6:4" gives pos 4 and a mask
// whose low byte is 0x8f.
typedef struct {
	char bits[PZMF_NAME_LEN];
	int pos;
	int mask_bits;
} MASK_BITS;

// One colour state of one LED: its register, its field and the values that mean this colour. A
// swpld_addr of 0 marks a state that has not been loaded, so address 0 cannot be configured. The
// value member keeps the text as written, reg_values the numbers parsed from it.
typedef struct {
	int swpld_addr;
	int swpld_addr_offset;
	MASK_BITS bits;
	u8 reg_values[LED_REG_VALUES];
	char value[PZMF_NAME_LEN];
	char attr_devtype[PZMF_NAME_LEN];
	char attr_devname[PZMF_NAME_LEN];
} LED_DATA;

// In the staging record, color carries the colour asked for by set_status and the answer of
// get_status.
typedef struct {
	int state;
	char color[PZMF_NAME_LEN];
	int sys_led, loc_led, bmc_led, hvk24, fantray_led[7], psu_led[2];
} CUR_STATE_DATA;

// Used both for each LED's record and for the staging record, which takes a new state's bits and
// value in data[0] whatever the colour. The register address, offset, device type and name outside
// data are those of the state loaded last; register accesses take address, offset and name from
// there, while field and values come from the state.
typedef struct {
	CUR_STATE_DATA cur_state;
	char device_name[PZMF_NAME_LEN];
	int index;
	LED_DATA data[MAX_LED_STATUS];
	int swpld_addr;
	int swpld_addr_offset;
	char attr_devtype[PZMF_NAME_LEN];
	char attr_devname[PZMF_NAME_LEN];
} LED_OPS_DATA;

// One record per physical LED, indexed from 0. They start zeroed, so swpld_addr is 0 until a first
// state is loaded.
static LED_OPS_DATA sys_led_ops_data[1], psu_led_ops_data[2],
	hvk24_ops_data[1], fantray_led_ops_data[7], diag_led_ops_data[1],
	loc_led_ops_data[1], bmc_led_ops_data[1];

// Finds the records of a type and bounds its index: LED_FANTRAY takes 0 to 6, LED_PSU 0 and 1. The
// array sizes set the limits, not num_psus or num_fantrays.
static struct {
	LED_OPS_DATA *data;
	int count;
} dev_list[LED_TYPE_MAX] = {
	[LED_SYS] = { sys_led_ops_data, ARRAY_SIZE(sys_led_ops_data) },
	[LED_PSU] = { psu_led_ops_data, ARRAY_SIZE(psu_led_ops_data) },
	[LED_FAN] = { hvk24_ops_data, ARRAY_SIZE(hvk24_ops_data) },
	[LED_FANTRAY] = { fantray_led_ops_data, ARRAY_SIZE(fantray_led_ops_data) },
	[LED_DIAG] = { diag_led_ops_data, ARRAY_SIZE(diag_led_ops_data) },
	[LED_LOC] = { loc_led_ops_data, ARRAY_SIZE(loc_led_ops_data) },
	[LED_BMC] = { bmc_led_ops_data, ARRAY_SIZE(bmc_led_ops_data) },
};

// The staging record behind the sysfs files. A loader writes the name, index, register, bits and
// value, then a colour name to dev_ops, which copies them into the LED's record and clears this
// one. The fields must therefore be written again for every state.
static LED_OPS_DATA temp_data;
// Set through sysfs and shown by print_led_data; they limit nothing.
static int num_psus, num_fantrays;

/*
 * Serialises the staging record, the LED records and every register
 * read-modify-write: two LEDs in one register would otherwise lose an
 * update.
 */
static DEFINE_MUTEX(led_lock);

// Directories created by pzmf_led_init; one that could not be created stays NULL.
static struct kobject *platform_kobj, *led_kobj, *state_attr_kobj,
	*cur_state_kobj;

/* ---- data attributes ---- */

static ssize_t show_pzmf_data(struct kobject *kobj, struct kobj_attribute *attr,
			      char *buf)
{
	// The handler serves many files: the wrapper around attr gives the address and type of the
	// field to print.
	struct pzmf_data_attribute *a = to_pzmf_data_attr(attr);
	ssize_t ret = 0;

	// Keeps a text from being read while a store or a dev_ops command is rewriting it.
	mutex_lock(&led_lock);
	switch (a->type) {
	case PZMF_CHAR:
		ret = sysfs_emit(buf, "%s\n", (char *)a->addr);
		break;
	case PZMF_INT_HEX:
	case PZMF_UINT32:
		ret = sysfs_emit(buf, "0x%x\n", *(u32 *)a->addr);
		break;
	case PZMF_INT_DEC:
		ret = sysfs_emit(buf, "%d\n", *(int *)a->addr);
		break;
	case PZMF_USHORT:
		ret = sysfs_emit(buf, "0x%x\n", *(u16 *)a->addr);
		break;
	}
	mutex_unlock(&led_lock);
	return ret;
}

/* The written text less its last character, at most @len - 1 of them. */
static void led_copy_text(char *dst, int len, const char *buf, size_t count)
{
	// The dropped character is the newline that echo adds: "cpld\n" is 5 bytes and stores 4. The
	// test keeps an empty write from wrapping to a huge length.
	size_t n = count ? count - 1 : 0;

	// Leaves room for the terminator, so a 32-byte field holds at most 31 characters.
	n = min_t(size_t, n, len - 1);
	memcpy(dst, buf, n);
	dst[n] = '\0';
}

/* A text that does not parse leaves the field as it was. */
static ssize_t store_pzmf_data(struct kobject *kobj, struct kobj_attribute *attr,
			       const char *buf, size_t count)
{
	struct pzmf_data_attribute *a = to_pzmf_data_attr(attr);
	u32 u;
	u16 us;
	int i;

	mutex_lock(&led_lock);
	switch (a->type) {
	case PZMF_CHAR:
		led_copy_text(a->addr, a->len, buf, count);
		break;
	case PZMF_INT_HEX:
	// Read as hex with or without a 0x prefix: "60" and "0x60" both store 96.
	case PZMF_UINT32:
		if (!kstrtou32(buf, 16, &u))
			*(u32 *)a->addr = u;
		break;
	case PZMF_INT_DEC:
		if (!kstrtoint(buf, 10, &i))
			*(int *)a->addr = i;
		break;
	case PZMF_USHORT:
		if (!kstrtou16(buf, 16, &us))
			*(u16 *)a->addr = us;
		break;
	}
	mutex_unlock(&led_lock);
	// The whole write is reported as consumed even when nothing was stored, so a writer learns the
	// result only by reading the file back.
	return count;
}

static ssize_t store_config_data(struct kobject *kobj,
				 struct kobj_attribute *attr, const char *buf,
				 size_t count)
{
	int v;

	// Text that is not a decimal number leaves the counts alone and is still reported as written.
	if (kstrtoint(buf, 10, &v))
		return count;
	mutex_lock(&led_lock);
	// One handler serves both files; the file's name tells which count to set.
	if (!strncmp(attr->attr.name, "num_psus", 8))
		num_psus = v;
	else if (!strncmp(attr->attr.name, "num_fantrays", 12))
		num_fantrays = v;
	mutex_unlock(&led_lock);
	return count;
}

/* ---- records ---- */

static LED_TYPE get_dev_type(const char *name)
{
	// These names must match in full, in either case. The PSU and fan tray names are instead
	// looked for anywhere in the text, in upper case only, so "FANTRAY_LED3" is accepted. Its
	// digit is not used: the record is chosen by temp_data.index.
	if (!strcasecmp(name, "SYS_LED"))
		return LED_SYS;
	if (!strcasecmp(name, "HVK24"))
		return LED_FAN;
	if (strstr(name, "PSU_LED"))
		return LED_PSU;
	if (!strcasecmp(name, "DIAG_LED"))
		return LED_DIAG;
	if (!strcasecmp(name, "LOC_LED"))
		return LED_LOC;
	if (strstr(name, "FANTRAY_LED"))
		return LED_FANTRAY;
	return LED_TYPE_MAX;
}

static bool dev_index_check(LED_TYPE type, int index)
{
	// The type is tested first because LED_TYPE_MAX would index past dev_list. For LED_PSU, with
	// count 2, index 1 passes and 2 fails.
	return type < LED_TYPE_MAX && index >= 0 && index < dev_list[type].count;
}

/* led_lock held */
static LED_OPS_DATA *find_led_ops_data(const char *op)
{
	LED_TYPE type;

	// An empty name is the state after a load and returns NULL without a message; the other
	// failures are logged.
	if (!temp_data.device_name[0])
		return NULL;
	type = get_dev_type(temp_data.device_name);
	if (type == LED_TYPE_MAX) {
		pzmf_err(TAG, "PZMF_LED ERROR *%s Unsupported Led Type\n",
			 temp_data.device_name);
		return NULL;
	}
	if (!dev_index_check(type, temp_data.index)) {
		pzmf_err(TAG, "PZMF_LED ERROR %s invalid index: %d for type:%s;%d\n",
			 op, temp_data.index, temp_data.device_name, type);
		return NULL;
	}
	// The record exists even if no state was ever loaded into it, so callers that touch the
	// register must test swpld_addr first.
	return &dev_list[type].data[temp_data.index];
}

static int find_state_index(const char *text)
{
	// Takes the text up to a newline, so both a raw dev_ops write and a stored color can be
	// passed.
	size_t n = strcspn(text, "\n");
	int i;

	// Lengths must agree as well as characters. "green\n" gives 5 characters and state 1; without
	// the length test "amb" would be taken for amber and an empty text for off.
	for (i = 0; i < MAX_LED_STATUS; i++)
		if (strlen(LED_STATUS_STR[i]) == n &&
		    !strncmp(text, LED_STATUS_STR[i], n))
			return i;
	return MAX_LED_STATUS;
}

static void print_led_state(const LED_OPS_DATA *p, int s)
{
	// The caller keeps s below MAX_LED_STATUS; it indexes both the states and their names.
	const LED_DATA *d = &p->data[s];

	pzmf_info(TAG, "[%s;%d] state %d %s: addr=0x%x;0x%x bits=%s pos=%d mask=0x%x values=%*ph devtype:%s devname=%s\n",
		  p->device_name, p->index, s, LED_STATUS_STR[s], d->swpld_addr,
		  d->swpld_addr_offset, d->bits.bits, d->bits.pos,
		  d->bits.mask_bits, LED_REG_VALUES, d->reg_values,
		  d->attr_devtype, d->attr_devname);
}

static void print_led_data(const LED_OPS_DATA *p)
{
	int s;

	pzmf_info(TAG, "[%s;%d] addr=0x%x;0x%x devtype:%s devname=%s num_psus=%d num_fantrays=%d\n",
		  p->device_name, p->index, p->swpld_addr, p->swpld_addr_offset,
		  p->attr_devtype, p->attr_devname, num_psus, num_fantrays);
	// States with address 0 were never loaded and are left out.
	for (s = 0; s < MAX_LED_STATUS; s++)
		if (p->data[s].swpld_addr)
			print_led_state(p, s);
}

/* led_lock held */
static void load_led_ops_data(int s)
{
	LED_OPS_DATA *p;
	LED_DATA *d;
	LED_TYPE type;
	char text[PZMF_NAME_LEN], *rest, *piece;
	int i;

	// Each check returns before the staging record is cleared, so after a mistake the loader can
	// correct one field and repeat the command.
	if (!temp_data.device_name[0]) {
		pzmf_err(TAG, "SYSTEM_LED: load_led_ops_data return -1 device_name:%s\n",
			 temp_data.device_name);
		return;
	}
	pzmf_info(TAG, "[%s]: load_led_ops_data: index=%d addr=0x%x;0x%x devtype:%s devname=%s valu=%s\n",
		  temp_data.device_name, temp_data.index, temp_data.swpld_addr,
		  temp_data.swpld_addr_offset, temp_data.attr_devtype,
		  temp_data.attr_devname, temp_data.data[0].value);
	type = get_dev_type(temp_data.device_name);
	if (type == LED_TYPE_MAX) {
		pzmf_err(TAG, "PZMF_LED ERROR *%s Unsupported Led Type\n",
			 temp_data.device_name);
		return;
	}
	if (!dev_index_check(type, temp_data.index)) {
		pzmf_err(TAG, "PZMF_LED ERROR %s invalid index: %d for type:%d\n",
			 __func__, temp_data.index, type);
		return;
	}
	p = &dev_list[type].data[temp_data.index];
	// s, the colour named in the dev_ops command, picks the slot; the staged data always comes
	// from data[0].
	d = &p->data[s];
	strscpy(p->device_name, temp_data.device_name, sizeof(p->device_name));
	p->index = temp_data.index;
	d->bits = temp_data.data[0].bits;
	strscpy(d->value, temp_data.data[0].value, sizeof(d->value));
	// Address, offset, device type and name go both to the state and to the record. The record's
	// copy is what led_read and led_write use, so loading a state with another register moves the
	// whole LED there.
	d->swpld_addr = p->swpld_addr = temp_data.swpld_addr;
	d->swpld_addr_offset = p->swpld_addr_offset = temp_data.swpld_addr_offset;
	strscpy(d->attr_devtype, temp_data.attr_devtype, sizeof(d->attr_devtype));
	strscpy(p->attr_devtype, temp_data.attr_devtype, sizeof(p->attr_devtype));
	strscpy(d->attr_devname, temp_data.attr_devname, sizeof(d->attr_devname));
	strscpy(p->attr_devname, temp_data.attr_devname, sizeof(p->attr_devname));

	// Marks all places as unused first, so a short list ends by itself: "1;3" becomes 01 03 ff ff
	// ff.
	memset(d->reg_values, LED_VALUE_END, sizeof(d->reg_values));
	// strsep overwrites the separators, so the parsing works on a copy and d->value keeps the full
	// text.
	strscpy(text, d->value, sizeof(text));
	rest = text;
	// Pieces beyond the fifth are ignored.
	for (i = 0; i < LED_REG_VALUES && (piece = strsep(&rest, ";")); i++)
		if (kstrtou8(piece, 16, &d->reg_values[i])) {
			// A piece that is not a hex byte becomes an end mark, so led_match does not reach the
			// values after it: "1;x;3" matches only 1.
			d->reg_values[i] = LED_VALUE_END;
			pzmf_err(TAG, "load_led_ops_data: [%s] conversion error\n",
				 piece);
		}
	print_led_state(p, s);
	// Also clears the name, so a second command without new data is refused instead of loading the
	// same fields again.
	memset(&temp_data, 0, sizeof(temp_data));
}

/* Bits "H:L" (hex) or one hex bit number; other text changes only bits. */
static ssize_t store_bits_data(struct kobject *kobj, struct kobj_attribute *attr,
			       const char *buf, size_t count)
{
	// Bits are always staged in data[0]; load_led_ops_data copies text, position and mask together
	// into the chosen state.
	MASK_BITS *m = &temp_data.data[0].bits;
	char text[PZMF_NAME_LEN], *colon;
	unsigned int h, l, n, b;
	u8 low = 0xff;

	mutex_lock(&led_lock);
	led_copy_text(m->bits, sizeof(m->bits), buf, count);
	// The colon is overwritten below, so the split is done on a copy and the bits file still shows
	// the whole text.
	strscpy(text, m->bits, sizeof(text));
	colon = strchr(text, ':');
	if (colon) {
		*colon = '\0';
		if (!kstrtouint(text, 16, &h) && !kstrtouint(colon + 1, 16, &l)) {
			// Clears the field's bits from the mask: for "6:4", bits 4, 5 and 6 turn 0xff into
			// 0x8f. The limit of 8 keeps the shift within the byte and ends the loop early for a
			// large H.
			for (b = l; b <= h && b < 8; b++)
				low &= ~BIT(b);
			m->pos = l;
			// Sign extension sets the upper mask bits when bit 7 is outside the field: 0x8f is
			// stored as 0xffffff8f.
			m->mask_bits = (s8)low;
		}
	} else if (!kstrtouint(text, 16, &n) && n < 32) {
		// A single bit: "3" gives pos 3 and mask 0xfffffff7. The limit of 32 above keeps the shift
		// within the word.
		m->pos = n;
		m->mask_bits = (int)~BIT(n);
	}
	mutex_unlock(&led_lock);
	return count;
}

/* ---- register access by device type ---- */

enum led_dev { LED_DEV_CPLD, LED_DEV_FPGAI2C, LED_DEV_NONE };

// The text is compared exactly, including case; anything else, an empty text included, is
// LED_DEV_NONE.
static enum led_dev led_dev_of(const char *devtype)
{
	if (!strcmp(devtype, "cpld"))
		return LED_DEV_CPLD;
	if (!strcmp(devtype, "fpgai2c"))
		return LED_DEV_FPGAI2C;
	return LED_DEV_NONE;
}

/* The device type of a record's register, logged when unknown. */
static enum led_dev led_record_dev(const char *op, const LED_OPS_DATA *p)
{
	enum led_dev dev = led_dev_of(p->attr_devtype);

	if (dev == LED_DEV_NONE)
		pzmf_err(TAG, "ERROR %s: %s %d devtype:%s 0x%x:0x%x not configured\n",
			 op, p->device_name, p->index, p->attr_devtype,
			 p->swpld_addr, p->swpld_addr_offset);
	return dev;
}

/* @by_name: the CPLD by address and device name, else by address alone */
static int led_read(enum led_dev dev, const LED_OPS_DATA *p, bool by_name)
{
	// Whatever is not a CPLD goes to the FPGA routine, so callers must have ruled out
	// LED_DEV_NONE. The dev_ops commands pass by_name true, the state-number files false. Callers
	// treat a negative result as an error and anything else as the register byte.
	if (dev == LED_DEV_CPLD)
		return by_name ?
			board_i2c_cpld_read_new(p->swpld_addr, p->attr_devname,
						p->swpld_addr_offset) :
			board_i2c_cpld_read(p->swpld_addr, p->swpld_addr_offset);
	return board_i2c_fpga_read(p->swpld_addr, p->swpld_addr_offset);
}

static int led_write(enum led_dev dev, const LED_OPS_DATA *p, bool by_name,
		     u8 v)
{
	// The device is chosen as in led_read, with the same need to rule out LED_DEV_NONE first.
	if (dev == LED_DEV_CPLD)
		return by_name ?
			board_i2c_cpld_write_new(p->swpld_addr, p->attr_devname,
						 p->swpld_addr_offset, v) :
			board_i2c_cpld_write(p->swpld_addr, p->swpld_addr_offset, v);
	return board_i2c_fpga_write(p->swpld_addr, p->swpld_addr_offset, v);
}

/* State whose values match register @val; the last match wins. */
static int led_match(const LED_OPS_DATA *p, u32 val)
{
	// Stays at MAX_LED_STATUS when no state fits, which callers must test before using it as an
	// index.
	int i, j, state = MAX_LED_STATUS;

	for (i = 0; i < MAX_LED_STATUS; i++) {
		const LED_DATA *d = &p->data[i];

		for (j = 0; j < LED_REG_VALUES; j++) {
			u32 rv = d->reg_values[j];

			if (rv == LED_VALUE_END)
				break;
			// Inverting the mask leaves just the field. With bits "6:4" and value 1, register 0x9a
			// gives 0x9a & 0x70 = 0x10, equal to 1 << 4, so the state matches whatever the other
			// bits hold. A shift of 32 or more is undefined in C, hence the test of pos.
			if ((val & ~(u32)d->bits.mask_bits) ==
			    (d->bits.pos < 32 ? rv << d->bits.pos : 0))
				state = i;
		}
	}
	return state;
}

/*
 * Read-modify-write of state @s into the LED's register: the current byte
 * through @rdev, the new one through the state's own device type.  Nothing
 * is written after a failed read.  led_lock held.
 */
static int led_set(const LED_OPS_DATA *p, enum led_dev rdev, bool by_name,
		   int s)
{
	// Callers have checked that state s is loaded, as its mask decides which bits of the register
	// survive.
	const LED_DATA *d = &p->data[s];
	enum led_dev wdev = led_dev_of(d->attr_devtype);
	int cur, ret;
	u8 v;

	cur = led_read(rdev, p, by_name);
	// Without the current byte the neighbouring bits are unknown, and writing would change other
	// LEDs in the register.
	if (cur < 0)
		return cur;
	if (wdev == LED_DEV_NONE) {
		pzmf_err(TAG, "ERROR %s: %s %d devtype:%s not configured\n",
			 __func__, p->device_name, p->index, d->attr_devtype);
		return -1;
	}
	// Keeps the bits outside the field and puts in the state's first value. With bits "6:4", value
	// 1 and a current byte of 0xaa: 0xaa & 0x8f = 0x8a, and 0x8a | 0x10 = 0x9a.
	v = ((u32)cur & (u32)d->bits.mask_bits) |
	    (d->bits.pos < 32 ? (u32)d->reg_values[0] << d->bits.pos : 0);
	ret = led_write(wdev, p, by_name, v);
	// The result of this read is dropped; the caller gets the result of the write.
	led_read(rdev, p, by_name);
	return ret;
}

/*
 * The record of the LED named by temp_data for status operation @op, or
 * NULL, logged, when there is none or it has no status register.
 */
static LED_OPS_DATA *status_led_data(const char *op)
{
	LED_OPS_DATA *p = find_led_ops_data(op);

	if (!p) {
		pzmf_err(TAG, "PZMF_LED ERROR %s: Cannot find LED Ptr", op);
		return NULL;
	}
	// The name and index may be valid although no state was loaded; there is then no register to
	// use.
	if (!p->swpld_addr) {
		pzmf_err(TAG, "PZMF_LED ERROR %s: device: %s %d not configured\n",
			 op, temp_data.device_name, temp_data.index);
		return NULL;
	}
	return p;
}

/* led_lock held */
static int get_status_led(void)
{
	// The user writes device_name and index, then get_status to dev_ops, and reads the answer from
	// the color file.
	LED_OPS_DATA *p = status_led_data(__func__);
	enum led_dev dev;
	int val, s;

	if (!p)
		return -1;
	dev = led_record_dev(__func__, p);
	if (dev == LED_DEV_NONE)
		return -1;
	// A failed read returns here, leaving color as it was.
	val = led_read(dev, p, true);
	if (val < 0)
		return val;
	s = led_match(p, val);
	// A register value that fits no state is not an error: color becomes "None" and the command
	// succeeds.
	strscpy(temp_data.cur_state.color,
		s < MAX_LED_STATUS ? LED_STATUS_STR[s] : "None",
		sizeof(temp_data.cur_state.color));
	return 0;
}

/* led_lock held */
static int set_status_led(void)
{
	// Needs device_name, index and color written beforehand. The staging record is not cleared, so
	// another color can be set on the same LED without repeating the name.
	LED_OPS_DATA *p = status_led_data(__func__);
	enum led_dev dev;
	int s;

	if (!p)
		return -1;
	pzmf_info(TAG, "%s: Set [%s;%d] color[%s]\n", __func__, p->device_name,
		  p->index, temp_data.cur_state.color);
	// Color was typed by the user, so it must be turned into a state number, and refused if
	// unknown, before it indexes p->data.
	s = find_state_index(temp_data.cur_state.color);
	if (s == MAX_LED_STATUS) {
		pzmf_err(TAG, "ERROR %s: not supported: %s\n", __func__,
			 temp_data.cur_state.color);
		return -1;
	}
	// The LED has a register, but this colour may not have been loaded; its empty mask would keep
	// none of the register's other bits.
	if (!p->data[s].swpld_addr) {
		pzmf_err(TAG, "ERROR %s: %s %d devtype:%s state %d; %s not configured\n",
			 __func__, p->device_name, p->index, p->attr_devtype, s,
			 LED_STATUS_STR[s]);
		return -1;
	}
	// Takes the state's own device type, so led_set reads and writes through the same kind of
	// device here.
	dev = led_dev_of(p->data[s].attr_devtype);
	if (dev == LED_DEV_NONE) {
		pzmf_err(TAG, "ERROR %s: %s %d devtype:%s not configured\n",
			 __func__, p->device_name, p->index,
			 p->data[s].attr_devtype);
		return -1;
	}
	return led_set(p, dev, true, s);
}

static ssize_t dev_operation(struct kobject *kobj, struct kobj_attribute *attr,
			     const char *buf, size_t count)
{
	LED_OPS_DATA *p;
	int ret = 0, s;

	mutex_lock(&led_lock);
	// Commands are compared by prefix, which lets the newline of echo pass. Text that is none of
	// the four commands is tried as a colour name, meaning "load the staged data as this state".
	if (!strncmp(buf, "show", 4)) {
		p = find_led_ops_data("show_led_ops_data");
		if (p)
			print_led_data(p);
	} else if (!strncmp(buf, "verify", 6)) {
		// Copies the LED's record over the staging record so its fields can be read back through
		// the files. The bits and value files show data[0], which after this is the "off" state.
		p = find_led_ops_data("verify_led_ops_data");
		if (p)
			temp_data = *p;
	} else if (!strncmp(buf, "get_status", 10)) {
		ret = get_status_led();
	} else if (!strncmp(buf, "set_status", 10)) {
		ret = set_status_led();
	} else {
		s = find_state_index(buf);
		// Problems in loading, and unknown commands, are only logged: ret stays 0 and the write
		// counts as successful.
		if (s < MAX_LED_STATUS)
			load_led_ops_data(s);
		else
			pzmf_err(TAG, "PZMF_ERROR: %s: Invalid value for dev_ops %s\n",
				 __func__, buf);
	}
	mutex_unlock(&led_lock);
	/* a failed read or write reaches the writer */
	return ret < 0 ? ret : count;
}

/* ---- state-number files ---- */

static ssize_t show_pzmf_s3ip_data(struct kobject *kobj,
				   struct kobj_attribute *attr, char *buf)
{
	// The record is bound to the file when it is defined, so these files need nothing from the
	// staging record, only that the LED has been loaded.
	LED_OPS_DATA *p = to_pzmf_data_attr(attr)->addr;
	enum led_dev dev;
	ssize_t ret;
	int val, s;

	// psu_led is defined with no record and ends here. The -1 reaches user space as EPERM.
	if (!p) {
		pzmf_err(TAG, "ERROR %s: Cannot find LED Ptr", __func__);
		return -1;
	}
	mutex_lock(&led_lock);
	if (!p->swpld_addr) {
		pzmf_err(TAG, "ERROR %s: device: %s %d not configured\n", __func__,
			 attr->attr.name, p->index);
		ret = -1;
		goto out;
	}
	dev = led_record_dev(__func__, p);
	if (dev == LED_DEV_NONE) {
		ret = -1;
		goto out;
	}
	val = led_read(dev, p, false);
	if (val < 0) {
		ret = val;
		goto out;
	}
	s = led_match(p, val);
	// Prints the position in LED_STATUS_STR, such as 1 for green. When no state matches, the file
	// reads as empty.
	ret = s < MAX_LED_STATUS ? sysfs_emit(buf, "%d\n", s) : 0;
out:
	mutex_unlock(&led_lock);
	return ret;
}

static ssize_t store_pzmf_s3ip_data(struct kobject *kobj,
				    struct kobj_attribute *attr,
				    const char *buf, size_t count)
{
	LED_OPS_DATA *p = to_pzmf_data_attr(attr)->addr;
	enum led_dev dev;
	int n, ret;

	if (!p) {
		pzmf_err(TAG, "ERROR %s: Cannot find LED Ptr", __func__);
		return -1;
	}
	// Accepts decimal 0 to 10. This must come before p->data[n] is looked at.
	if (kstrtoint(buf, 10, &n) || n < 0 || n >= MAX_LED_STATUS) {
		pzmf_err(TAG, "%s return", __func__);
		return -1;
	}
	mutex_lock(&led_lock);
	/* an unloaded state has mask 0 and would rewrite the whole register */
	if (!p->swpld_addr || !p->data[n].swpld_addr) {
		pzmf_err(TAG, "ERROR %s: device: %s %d state %d not configured\n",
			 __func__, attr->attr.name, p->index, n);
		ret = -1;
		goto out;
	}
	dev = led_record_dev(__func__, p);
	if (dev == LED_DEV_NONE) {
		ret = -1;
		goto out;
	}
	// The current byte is read through the record's device type, the new one written through that
	// of state n.
	ret = led_set(p, dev, false, n);
out:
	mutex_unlock(&led_lock);
	return ret < 0 ? ret : count;
}

/* ---- sysfs layout ---- */

#define LED_TEXT(_n, _field) \
	static struct pzmf_data_attribute _n = PZMF_DATA_ATTR_INIT(_n, 0644, \
		show_pzmf_data, store_pzmf_data, PZMF_CHAR, PZMF_NAME_LEN, _field)
// For a number in the staging record. The macro takes the field itself and stores its address;
// _type decides between hex and decimal text.
#define LED_NUM(_n, _type, _field) \
	static struct pzmf_data_attribute _n = PZMF_DATA_ATTR_INIT(_n, 0644, \
		show_pzmf_data, store_pzmf_data, _type, sizeof(int), &(_field))
// Binds a file to one LED record. A mode without the owner's write bit gets no store routine, so
// the PSU files are read-only.
#define LED_STATE(_n, _mode, _rec) \
	static struct pzmf_data_attribute _n = PZMF_DATA_ATTR_INIT(_n, _mode, \
		show_pzmf_s3ip_data, \
		((_mode) & 0200) ? store_pzmf_s3ip_data : NULL, \
		PZMF_INT_DEC, sizeof(int), _rec)

// The variable has the suffix _attr because the plain name is already the counter's; the file is
// still called num_psus.
static PZMF_DATA_ATTR(num_psus_attr, num_psus, 0644, show_pzmf_data,
		      store_config_data, PZMF_INT_DEC, sizeof(int), &num_psus);
static PZMF_DATA_ATTR(num_fantrays_attr, num_fantrays, 0644, show_pzmf_data,
		      store_config_data, PZMF_INT_DEC, sizeof(int), &num_fantrays);

LED_TEXT(device_name, temp_data.device_name);
LED_TEXT(attr_devtype, temp_data.attr_devtype);
LED_TEXT(attr_devname, temp_data.attr_devname);
LED_NUM(index, PZMF_INT_DEC, temp_data.index);
LED_NUM(swpld_addr, PZMF_INT_HEX, temp_data.swpld_addr);
LED_NUM(swpld_addr_offset, PZMF_INT_HEX, temp_data.swpld_addr_offset);
// Write-only: each write is a command, carried out before the write returns.
static PZMF_DATA_ATTR(dev_ops, dev_ops, 0200, NULL, dev_operation, PZMF_CHAR,
		      PZMF_NAME_LEN, &temp_data);

// Has its own store routine because a new text must also update the position and mask derived from
// it.
static PZMF_DATA_ATTR(bits, bits, 0644, show_pzmf_data, store_bits_data,
		      PZMF_CHAR, PZMF_NAME_LEN, temp_data.data[0].bits.bits);
LED_TEXT(value, temp_data.data[0].value);

LED_TEXT(color, temp_data.cur_state.color);
LED_STATE(sys_led, 0644, &sys_led_ops_data[0]);
LED_STATE(loc_led, 0644, &loc_led_ops_data[0]);
LED_STATE(bmc_led, 0644, &bmc_led_ops_data[0]);
LED_STATE(hvk24, 0644, &hvk24_ops_data[0]);
LED_STATE(fantray1_led, 0644, &fantray_led_ops_data[0]);
LED_STATE(fantray2_led, 0644, &fantray_led_ops_data[1]);
LED_STATE(fantray3_led, 0644, &fantray_led_ops_data[2]);
LED_STATE(fantray4_led, 0644, &fantray_led_ops_data[3]);
LED_STATE(fantray5_led, 0644, &fantray_led_ops_data[4]);
LED_STATE(fantray6_led, 0644, &fantray_led_ops_data[5]);
LED_STATE(fantray7_led, 0644, &fantray_led_ops_data[6]);
LED_STATE(psu1_led, 0444, &psu_led_ops_data[0]);
LED_STATE(psu2_led, 0444, &psu_led_ops_data[1]);
// No record stands behind this file, so reading or writing it fails with the logged message.
LED_STATE(psu_led, 0644, NULL);

// sysfs walks these lists up to the NULL, so new entries go before it.
static struct attribute *platform_attrs[] = {
	&num_psus_attr.dev_attr.attr, &num_fantrays_attr.dev_attr.attr, NULL,
};

static struct attribute *dev_attrs[] = {
	&device_name.dev_attr.attr, &attr_devtype.dev_attr.attr,
	&attr_devname.dev_attr.attr, &index.dev_attr.attr,
	&swpld_addr.dev_attr.attr, &swpld_addr_offset.dev_attr.attr,
	&dev_ops.dev_attr.attr, NULL,
};

static struct attribute *state_attr_attrs[] = {
	&bits.dev_attr.attr, &value.dev_attr.attr, NULL,
};

static struct attribute *cur_state_attrs[] = {
	&color.dev_attr.attr, &sys_led.dev_attr.attr, &loc_led.dev_attr.attr,
	&bmc_led.dev_attr.attr, &hvk24.dev_attr.attr,
	&fantray1_led.dev_attr.attr, &fantray2_led.dev_attr.attr,
	&fantray3_led.dev_attr.attr, &fantray4_led.dev_attr.attr,
	&fantray5_led.dev_attr.attr, &fantray6_led.dev_attr.attr,
	&fantray7_led.dev_attr.attr, &psu1_led.dev_attr.attr,
	&psu2_led.dev_attr.attr, &psu_led.dev_attr.attr, NULL,
};

static const struct attribute_group attr_group_platform = { .attrs = platform_attrs };
static const struct attribute_group attr_group_dev = { .attrs = dev_attrs };
static const struct attribute_group attr_group_state_attr = { .attrs = state_attr_attrs };
static const struct attribute_group attr_group_cur_state = { .attrs = cur_state_attrs };

static struct kobject *KBOJ_CREATE(const char *name, struct kobject *parent)
{
	// kobject_create_and_add takes a NULL parent to mean the top of sysfs, so a child of a
	// directory that failed would appear there. Returning NULL passes the failure on to the next
	// level.
	if (!parent) {
		pzmf_err(TAG, "PZMF_LED ERROR to create %s kobj; null parent\n",
			 name);
		return NULL;
	}
	return kobject_create_and_add(name, parent);
}

static void LED_DEV_ATTR_CREATE(struct kobject *kobj,
				const struct attribute_group *group,
				const char *name)
{
	// A missing directory is reported like a failed group and does not stop the load; the other
	// groups are still created.
	int rc = kobj ? sysfs_create_group(kobj, group) : -ENOENT;

	if (rc)
		pzmf_err(TAG, "Driver ERROR: sysfs_create %s failed rc=%d\n", name,
			 rc);
}

static int __init pzmf_led_init(void)
{
	struct kobject *dev_kobj;

	pzmf_info(TAG, "PZMF GENERIC LED MODULE init..\n");
	dev_kobj = get_device_i2c_kobj();
	if (!dev_kobj)
		return -ENOMEM;
	// Parents come first: led_kobj must exist before the two directories placed inside it.
	platform_kobj = KBOJ_CREATE("platform", dev_kobj);
	led_kobj = KBOJ_CREATE("led", dev_kobj);
	state_attr_kobj = KBOJ_CREATE("state_attr", led_kobj);
	cur_state_kobj = KBOJ_CREATE("cur_state", led_kobj);
	LED_DEV_ATTR_CREATE(platform_kobj, &attr_group_platform,
			    "attr_group_platform");
	LED_DEV_ATTR_CREATE(led_kobj, &attr_group_dev, "attr_group_dev");
	LED_DEV_ATTR_CREATE(state_attr_kobj, &attr_group_state_attr,
			    "attr_group_state_attr");
	LED_DEV_ATTR_CREATE(cur_state_kobj, &attr_group_cur_state,
			    "attr_group_cur_state");
	// Succeeds even if some directories or files are missing; each failed group has been logged.
	return 0;
}

static void __exit pzmf_led_exit(void)
{
	pzmf_info(TAG, "PZMF GENERIC LED MODULE exit..\n");
	// Children are released before their parent. kobject_put ignores NULL, so directories that
	// were never created need no test.
	kobject_put(cur_state_kobj);
	kobject_put(state_attr_kobj);
	kobject_put(led_kobj);
	kobject_put(platform_kobj);
}

module_init(pzmf_led_init);
module_exit(pzmf_led_exit);

MODULE_DESCRIPTION("PZMF LED client");
MODULE_LICENSE("GPL");
