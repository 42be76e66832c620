// SPDX-License-Identifier: GPL-2.0
/*
 * hvk18: CPU CPLD of maker A's Q2 board: version and board type kept from
 * probe, scratch, host watchdog, reset cause and CPU power rails.
 */
#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/stddef.h>

#include "cpld_frame.h"

/* Identity kept from probe: the value, or the errno of its failed read. */
struct hvk18_data {
	// Both tables below reach the members after this one by offsetof from the start of the
	// structure, which is why priv_size must cover all of it.
	struct cpld_data cpld;
	// Plain int rather than u8, so that a negative errno stays distinct from every register value.
	int cpld_major_version;
	int cpld_minor_version;
	int board_revision;
	int board_type;
};

// Indexed by the low nibble of register 0x02. Codes 4 to 15 have no text here and are covered by
// the fallback.
static const char *const hvk18_revision_str[] = { "X00", "X01", "X02", "X03" };

static const struct cpld_names hvk18_revisions = {
	.text = hvk18_revision_str,
	.count = ARRAY_SIZE(hvk18_revision_str),
	.fallback = "RSVD",
};

// Indexed by the high nibble of register 0x02; 0x12 therefore means type 1, "Deverton CPU
// Platform", at revision 2, "X02".
static const char *const hvk18_board_type_str[] = {
	"BROADWELL-DE CPU Platform", "Deverton CPU Platform",
};

static const struct cpld_names hvk18_board_types = {
	.text = hvk18_board_type_str,
	.count = ARRAY_SIZE(hvk18_board_type_str),
	.fallback = "RESERVED",
};

/* Seconds per code of the watchdog time-out field (0x06 bits 6-4). */
static const int hvk18_wd_seconds[8] = { 15, 20, 30, 40, 50, 60, 65, 70 };

// Cached entries name a place in hvk18_data instead of a register, so they depend on hvk18_steps
// having filled it. The watchdog controls share register 0x06 and therefore use field stores,
// which name just their own bits, while scratch owns its whole register. With 0x38 in 0x06,
// wd_enable is 1 and wd_timer has code 3, shown as "0x03 40sec". The empty last entry ends the
// table.
static const struct cpld_attr hvk18_attrs[] = {
	CPLD_CACHED_RO("cpld_major_version",
		       offsetof(struct hvk18_data, cpld_major_version),
		       "0x%02x\n"),
	CPLD_CACHED_RO("cpld_minor_version",
		       offsetof(struct hvk18_data, cpld_minor_version),
		       "0x%02x\n"),
	{ .name = "board_revision", .mode = 0444, .src = CPLD_SRC_CACHED,
	  .fmt_kind = CPLD_FMT_NAMED, .fmt = "0x%02x %s\n",
	  .names = &hvk18_revisions,
	  .cache_off = offsetof(struct hvk18_data, board_revision) },
	{ .name = "board_type", .mode = 0444, .src = CPLD_SRC_CACHED,
	  .fmt_kind = CPLD_FMT_NAMED, .fmt = "0x%02x %s\n",
	  .names = &hvk18_board_types,
	  .cache_off = offsetof(struct hvk18_data, board_type) },
	{ .name = "scratch", .mode = 0644, .store = CPLD_STORE_REG,
	  .reg = 0x01, .mask = 0xff, .fmt = "0x%02x\n", .base = 16,
	  .max = 0xff },
	/* the watchdog controls take hexadecimal text */
	CPLD_FIELD_RW("wd_punch", 0x06, 0, 0x1, "%d\n", 16, 1),
	CPLD_FIELD_RW("wd_enable", 0x06, 3, 0x1, "%d\n", 16, 1),
	{ .name = "wd_timer", .mode = 0644, .fmt_kind = CPLD_FMT_LOOKUP,
	  .reg = 0x06, .shift = 4, .mask = 0x7, .fmt = "0x%02x %dsec\n",
	  .store = CPLD_STORE_FIELD, .base = 16, .max = 7,
	  .table = hvk18_wd_seconds, .table_len = ARRAY_SIZE(hvk18_wd_seconds) },
	CPLD_BIT_RO("cpu_pwr_err", 0x08, 0),
	CPLD_BIT_RO("boot_fail", 0x08, 2),
	CPLD_BIT_RO("bios_switchover", 0x08, 3),
	CPLD_BIT_RO("wd_reset", 0x08, 4),
	CPLD_BIT_RO("warm_reset", 0x08, 6),
	CPLD_BIT_RO("cold_reset", 0x08, 7),
	CPLD_BIT_RO("cpu_pwr_1v35", 0x0a, 0),
	CPLD_BIT_RO("cpu_pwr_1v8", 0x0a, 1),
	CPLD_BIT_RO("cpu_pwr_3v3", 0x0a, 2),
	CPLD_BIT_RO("cpu_pwr_1v0", 0x0a, 3),
	CPLD_BIT_RO("cpu_pwr_1v1", 0x0a, 4),
	CPLD_BIT_RO("cpu_pwr_core", 0x0a, 5),
	CPLD_BIT_RO("cpu_pwr_vddr", 0x0a, 6),
	CPLD_BIT_RO("cpu_pwr_1v5", 0x0a, 7),
	CPLD_BIT_RW("cpu_cpld_upgrade", 0x0b, 0),
	{ }
};

static const struct cpld_attr *const hvk18_tables[] = { hvk18_attrs, NULL };

// Registers 0x00 and 0x02 each pack two values, so each is named by two steps with different
// shifts. A version byte of 0x21 is saved as major 1 (low nibble) and minor 2 (high nibble). A new
// cached attribute needs a member in hvk18_data, a step here and an entry in hvk18_attrs, with the
// same offset in the last two.
static const struct cpld_step hvk18_steps[] = {
	{ .kind = CPLD_STEP_SAVE, .reg = 0x00, .mask = 0x0f,
	  .off = offsetof(struct hvk18_data, cpld_major_version) },
	{ .kind = CPLD_STEP_SAVE, .reg = 0x00, .shift = 4, .mask = 0x0f,
	  .off = offsetof(struct hvk18_data, cpld_minor_version) },
	{ .kind = CPLD_STEP_SAVE, .reg = 0x02, .mask = 0x0f,
	  .off = offsetof(struct hvk18_data, board_revision) },
	{ .kind = CPLD_STEP_SAVE, .reg = 0x02, .shift = 4, .mask = 0x0f,
	  .off = offsetof(struct hvk18_data, board_type) },
	{ }
};

// Joins the tables for the shared CPLD code. No ports are given, as none of the attributes is per
// port.
static const struct cpld_desc hvk18_desc = {
	.found_msg = "Halvo-4180-Yvrk-Q2 CPUCPLD chip found.\n",
	.tables = hvk18_tables,
	.priv_size = sizeof(struct hvk18_data),
	.steps = hvk18_steps,
};

static int hvk18_probe(struct i2c_client *client)
{
	return cpld_probe(client, &hvk18_desc);
}

/* Informational: without detect or class it never causes a probe. */
static const unsigned short cpld_address_list[] = { 0x31, I2C_CLIENT_END };

// Matches clients created by name; the table after it matches device tree nodes. Both are exported
// as module aliases so that the module can be loaded on demand.
static const struct i2c_device_id hvk18_ids[] = {
	{ "hvk18", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, hvk18_ids);

static const struct of_device_id hvk18_of_ids[] = {
	{ .compatible = "halvo,hvk18" },
	{ }
};
MODULE_DEVICE_TABLE(of, hvk18_of_ids);

static struct i2c_driver hvk18_driver = {
	.driver = {
		.name = "hvk18",
		.of_match_table = hvk18_of_ids,
	},
	.probe_new = hvk18_probe,
	.id_table = hvk18_ids,
	.address_list = cpld_address_list,
};

// Takes the descriptor along with the driver, and stands in for init and exit functions, which are
// not written out here.
module_cpld_i2c_driver(hvk18_driver, hvk18_desc);
MODULE_DESCRIPTION("HALVO-4180-Yvrk-Q2 CPLD driver");
MODULE_LICENSE("GPL");
