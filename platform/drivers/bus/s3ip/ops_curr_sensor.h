/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the main-board current sensor table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_main_board_curr_number, A)
S3IP_OP(get_main_board_curr_alias, C)
S3IP_OP(get_main_board_curr_type, C)
S3IP_OP(get_main_board_curr_max, C)
S3IP_NONE(set_main_board_curr_max, G)
S3IP_OP(get_main_board_curr_min, C)
S3IP_NONE(set_main_board_curr_min, G)
S3IP_OP(get_main_board_curr_value, C)
S3IP_OP(get_main_board_curr_monitor_flag, C)
