/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the main-board voltage sensor table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_main_board_vol_number, A)
S3IP_OP(get_main_board_vol_alias, C)
S3IP_OP(get_main_board_vol_type, C)
S3IP_OP(get_main_board_vol_max, C)
S3IP_NONE(set_main_board_vol_max, G)
S3IP_OP(get_main_board_vol_min, C)
S3IP_NONE(set_main_board_vol_min, G)
S3IP_OP(get_main_board_vol_range, C)
S3IP_OP(get_main_board_vol_nominal_value, C)
S3IP_OP(get_main_board_vol_value, C)
S3IP_OP(get_main_board_vol_monitor_flag, C)
