/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the system LED table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_sys_led_status, J)
S3IP_OP(set_sys_led_status, K)
S3IP_OP(get_bmc_led_status, J)
S3IP_OP(set_bmc_led_status, K)
S3IP_OP(get_sys_hvk24_status, J)
S3IP_OP(set_sys_hvk24_status, K)
S3IP_OP(get_sys_psu_led_status, J)
S3IP_OP(set_sys_psu_led_status, K)
S3IP_OP(get_id_led_status, J)
S3IP_OP(set_id_led_status, K)
