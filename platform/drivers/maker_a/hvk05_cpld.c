// SPDX-License-Identifier: GPL-2.0
/*
 * hvk05: CPU CPLD of maker A's Q3-32D board: board identity, BIOS control,
 * power rails, host watchdog, boot timer, interrupt status and masks, reset
 * controls, the reset cause saved at probe and the hitless-restart flag.
 */
#include "halvo_cpld.h"

static const char *const hvk05_board_type_str[] = {
	"Q2 BROADWELL-DE CPU",
	"Q2 Denverton CPU Platform",
	"Q3 Denverton C3758R",
};

static const struct cpld_names hvk05_board_types = {
	.text = hvk05_board_type_str,
	.count = ARRAY_SIZE(hvk05_board_type_str),
	.fallback = "RESERVED",
};

static const char *const hvk05_board_ver_str[] = {
	"X00 (EVT)", "X01 (DVT)", "X02 (PVT)",
};

static const struct cpld_names hvk05_board_vers = {
	.text = hvk05_board_ver_str,
	.count = ARRAY_SIZE(hvk05_board_ver_str),
	.fallback = "Reserved",
};

/* Seconds per code of the watchdog (0x06) and boot timer (0x10) fields. */
static const int hvk05_wd_seconds[8] = { 15, 20, 30, 40, 50, 60, 65, 70 };
static const int hvk05_boot_seconds[8] = { 180, 240, 300, 360, 420, 480, 540, 600 };

CPLD_RO(code_ver, 0, F_HEX(0x00, 0xff));
CPLD_RO(board_type, 0, .show = CPLD_SHOW_NAMED,
	F_FIELD(0x02, 0, 0xf, "0x%x %s\n"), .names = &hvk05_board_types);
CPLD_RO(board_ver, 4, .show = CPLD_SHOW_NAMED,
	F_FIELD(0x02, 4, 0xf, "0x%x %s\n"), .names = &hvk05_board_vers);
CPLD_RW(scratch, 0, F_SCRATCH(0x01));
/* WARNING: 0x03 bit 1 resets the whole board */
CPLD_RW_BIT(globe_rst, 0x03, 1);
CPLD_RW_BIT(rst_bios_bak, 0x03, 4);
CPLD_RW_BIT(bios_sel, 0x03, 5);
CPLD_RW_BIT(bios_wp, 0x04, 2);
/* Shows the 2-bit field but only 0 or 1 may be stored; bit 1 ends up 0. */
CPLD_RW(margin_ctrl, 0, F_FIELD_RW(0x05, 0, 0x3, "%d\n", 10, 1));
CPLD_RW_BIT(wd_punch, 0x06, 0);
CPLD_RW_BIT(wd_enable, 0x06, 3);
CPLD_RW(wd_timer, 4, .show = CPLD_SHOW_LOOKUP,
	F_FIELD_RW(0x06, 4, 0x7, "0x%x: %d seconds\n", 10, 7),
	.table = hvk05_wd_seconds);
CPLD_RO(reset_cause, 0, F_RESET_CAUSE);
/* WARNING: the 0x09 and 0x0c enables switch power rails of the CPU module */
CPLD_RW_BIT(pwr_1v24_en, 0x09, 0);
CPLD_RW_BIT(pwr_1v8_en, 0x09, 1);
CPLD_RW_BIT(pwr_3v3_en, 0x09, 2);
CPLD_RW_BIT(pwr_1v15_cpld_en, 0x09, 3);
CPLD_RW_BIT(pwr_1v15_ram_en, 0x09, 4);
CPLD_RW_BIT(pwr_1v05_en, 0x09, 5);
CPLD_RW_BIT(pwr_1v05_vnn_en, 0x09, 6);
CPLD_RW_BIT(pwr_1v2_vddq_en, 0x09, 7);
CPLD_RO_BIT(pwr_status_1v24, 0x0a, 0);
CPLD_RO_BIT(pwr_status_1v8, 0x0a, 1);
CPLD_RO_BIT(pwr_status_3v3, 0x0a, 2);
CPLD_RO_BIT(pwr_status_1v15, 0x0a, 3);
CPLD_RO_BIT(pwr_status_1v15_ram, 0x0a, 4);
CPLD_RO_BIT(pwr_status_1v05, 0x0a, 5);
CPLD_RO_BIT(pwr_status_1v05_vnn, 0x0a, 6);
CPLD_RO_BIT(pwr_status_1v2_vddq, 0x0a, 7);
CPLD_RW_BIT(pwr_2v5_vpp_en, 0x0c, 0);
CPLD_RW_BIT(pwr_0v6_vtt_en, 0x0c, 1);
CPLD_RO_BIT(pwr_status_2v5_vpp, 0x0d, 0);
CPLD_RO_BIT(pwr_status_0v6_vtt, 0x0d, 1);
CPLD_RO_BIT(pwr_status_mb_pwr, 0x0d, 6);
CPLD_RO_BIT(pwr_status_hw_en_pwr, 0x0d, 7);
CPLD_RO_BIT(brd_boot_success, 0x10, 0);
CPLD_RW_BIT(brd_bios_wd_en, 0x10, 3);
CPLD_RW(brd_boot_timer, 4, .show = CPLD_SHOW_LOOKUP,
	F_FIELD_RW(0x10, 4, 0x7, "0x%x: %d seconds\n", 10, 7),
	.table = hvk05_boot_seconds);
CPLD_RO_BIT(brd_boot_bios_rec, 0x10, 7);
CPLD_RO_BIT(brd_rmt_access, 0x11, 3);
CPLD_RO_BIT(brd_usb_oc, 0x11, 4);
CPLD_RO_BIT(brd_thermal_in, 0x11, 5);
CPLD_RO_BIT(brd_thermal_out, 0x11, 6);
CPLD_RO_BIT(brd_tpm_pirq, 0x11, 7);
CPLD_RO_BIT(int_thermtrip, 0x15, 1);
CPLD_RO_BIT(int_hot_cpld, 0x15, 2);
CPLD_RW_BIT(int_thermtrip_msk, 0x15, 5);
CPLD_RW_BIT(int_hot_cpld_msk, 0x15, 6);
CPLD_RO_BIT(int_tmp75, 0x16, 0);
CPLD_RO_BIT(int_mcerr, 0x16, 1);
CPLD_RO_BIT(int_ierr, 0x16, 2);
CPLD_RO_BIT(int_fatal_err, 0x16, 3);
CPLD_RW_BIT(int_tmp75_msk, 0x16, 4);
CPLD_RW_BIT(int_mcerr_msk, 0x16, 5);
CPLD_RW_BIT(int_ierr_msk, 0x16, 6);
CPLD_RW_BIT(int_fatal_err_msk, 0x16, 7);
CPLD_RO_BIT(int_mb, 0x17, 0);
CPLD_RO_BIT(int_op_mod, 0x17, 1);
CPLD_RO_BIT(int_psu_fan, 0x17, 2);
CPLD_RO_BIT(int_psu_pwr, 0x17, 3);
CPLD_RW_BIT(int_mb_msk, 0x17, 4);
CPLD_RW_BIT(int_op_mod_msk, 0x17, 5);
CPLD_RW_BIT(int_psu_fan_msk, 0x17, 6);
CPLD_RW_BIT(int_psu_pwr_msk, 0x17, 7);
/* WARNING: the 0x20-0x22 controls reset the CPLD, the CPU and its parts */
CPLD_RW_BIT(rst_pld_soft, 0x20, 0);
CPLD_RW_BIT(rst_pwr_down, 0x20, 1);
CPLD_RW_BIT(rst_cpu_btn, 0x20, 2);
CPLD_RW_BIT(rst_rstic, 0x20, 3);
CPLD_RW_BIT(rst_cpu_rtc, 0x21, 1);
CPLD_RW_BIT(rst_cpu_rtest, 0x21, 2);
CPLD_RW_BIT(rst_async, 0x21, 3);
CPLD_RW_BIT(rst_mr, 0x21, 4);
CPLD_RW_BIT(rst_tpm, 0x22, 0);
CPLD_RO_BIT(hitless_en, 0x39, 0);
CPLD_RO(code_day, 0, F_DEC(0xf0));
CPLD_RO(code_month, 0, F_DEC(0xf1));
CPLD_RO(code_year, 0, F_DEC(0xf2));

static struct attribute *hvk05_attributes[] = {
	CPLD_REF(code_ver),
	CPLD_REF(board_type),
	CPLD_REF(board_ver),
	CPLD_REF(scratch),
	CPLD_REF(globe_rst),
	CPLD_REF(rst_bios_bak),
	CPLD_REF(bios_sel),
	CPLD_REF(bios_wp),
	CPLD_REF(margin_ctrl),
	CPLD_REF(wd_punch),
	CPLD_REF(wd_enable),
	CPLD_REF(wd_timer),
	CPLD_REF(reset_cause),
	CPLD_REF(pwr_1v24_en),
	CPLD_REF(pwr_1v8_en),
	CPLD_REF(pwr_3v3_en),
	CPLD_REF(pwr_1v15_cpld_en),
	CPLD_REF(pwr_1v15_ram_en),
	CPLD_REF(pwr_1v05_en),
	CPLD_REF(pwr_1v05_vnn_en),
	CPLD_REF(pwr_1v2_vddq_en),
	CPLD_REF(pwr_status_1v24),
	CPLD_REF(pwr_status_1v8),
	CPLD_REF(pwr_status_3v3),
	CPLD_REF(pwr_status_1v15),
	CPLD_REF(pwr_status_1v15_ram),
	CPLD_REF(pwr_status_1v05),
	CPLD_REF(pwr_status_1v05_vnn),
	CPLD_REF(pwr_status_1v2_vddq),
	CPLD_REF(pwr_2v5_vpp_en),
	CPLD_REF(pwr_0v6_vtt_en),
	CPLD_REF(pwr_status_2v5_vpp),
	CPLD_REF(pwr_status_0v6_vtt),
	CPLD_REF(pwr_status_mb_pwr),
	CPLD_REF(pwr_status_hw_en_pwr),
	CPLD_REF(brd_boot_success),
	CPLD_REF(brd_bios_wd_en),
	CPLD_REF(brd_boot_timer),
	CPLD_REF(brd_boot_bios_rec),
	CPLD_REF(brd_rmt_access),
	CPLD_REF(brd_usb_oc),
	CPLD_REF(brd_thermal_in),
	CPLD_REF(brd_thermal_out),
	CPLD_REF(brd_tpm_pirq),
	CPLD_REF(int_thermtrip),
	CPLD_REF(int_hot_cpld),
	CPLD_REF(int_thermtrip_msk),
	CPLD_REF(int_hot_cpld_msk),
	CPLD_REF(int_tmp75),
	CPLD_REF(int_mcerr),
	CPLD_REF(int_ierr),
	CPLD_REF(int_fatal_err),
	CPLD_REF(int_tmp75_msk),
	CPLD_REF(int_mcerr_msk),
	CPLD_REF(int_ierr_msk),
	CPLD_REF(int_fatal_err_msk),
	CPLD_REF(int_mb),
	CPLD_REF(int_op_mod),
	CPLD_REF(int_psu_fan),
	CPLD_REF(int_psu_pwr),
	CPLD_REF(int_mb_msk),
	CPLD_REF(int_op_mod_msk),
	CPLD_REF(int_psu_fan_msk),
	CPLD_REF(int_psu_pwr_msk),
	CPLD_REF(rst_pld_soft),
	CPLD_REF(rst_pwr_down),
	CPLD_REF(rst_cpu_btn),
	CPLD_REF(rst_rstic),
	CPLD_REF(rst_cpu_rtc),
	CPLD_REF(rst_cpu_rtest),
	CPLD_REF(rst_async),
	CPLD_REF(rst_mr),
	CPLD_REF(rst_tpm),
	CPLD_REF(hitless_en),
	CPLD_REF(code_day),
	CPLD_REF(code_month),
	CPLD_REF(code_year),
	NULL
};

static const struct attribute_group hvk05_group = {
	.attrs = hvk05_attributes,
};

/* Saves the reset cause (0x08), then clears it for the next reset. */
static void hvk05_probe_actions(struct cpld_data *cpld)
{
	cpld_save_reset_cause(cpld, 0x08, 0x08, 0x00);
}

static const struct cpld_desc hvk05_desc = {
	.found_msg = "Halvo-4180-YVRK-Q3-32D CPUCPLD chip found.\n",
	.group = &hvk05_group,
	.priv_size = sizeof(struct cpld_cause_data),
	.probe_actions = hvk05_probe_actions,
};

HALVO_CPLD_MODULE(hvk05, 0x31, hvk05_desc, "HALVO-4180-YVRK-Q3-32D CPLD driver");
