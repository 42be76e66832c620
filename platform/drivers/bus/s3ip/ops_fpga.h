/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the main-board FPGA table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_main_board_fpga_number, A)
S3IP_OP(get_main_board_fpga_alias, C)
S3IP_OP(get_main_board_fpga_type, C)
S3IP_OP(get_main_board_fpga_firmware_version, C)
S3IP_OP(get_main_board_fpga_board_version, C)
S3IP_OP(get_main_board_fpga_test_reg, C)
S3IP_OP(set_main_board_fpga_test_reg, I)
