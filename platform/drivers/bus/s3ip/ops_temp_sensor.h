/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the main-board temperature sensor table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * With S3IP_BACKEND_ORDER: the back-end's block, which differs as marked.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_main_board_temp_number, A)
S3IP_OP(get_main_board_temp_alias, C)
S3IP_OP(get_main_board_temp_type, C)
S3IP_OP(get_main_board_temp_max, C)
S3IP_NONE(set_main_board_temp_max, G)
S3IP_OP(get_main_board_temp_min, C)
S3IP_NONE(set_main_board_temp_min, G)
#ifdef S3IP_BACKEND_ORDER
S3IP_OP(get_main_board_temp_value, C)
S3IP_OP(get_main_board_temp_high, C)
S3IP_OP(get_main_board_temp_low, C)
#else
S3IP_OP(get_main_board_temp_high, C)
S3IP_NONE(set_main_board_temp_high, G)
S3IP_OP(get_main_board_temp_low, C)
S3IP_NONE(set_main_board_temp_low, G)
S3IP_OP(get_main_board_temp_value, C)
#endif
S3IP_OP(get_main_board_temp_monitor_flag, C)
