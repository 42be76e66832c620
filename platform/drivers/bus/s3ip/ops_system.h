/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the system table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_system_value, N)
S3IP_OP(set_system_value, O)
S3IP_OP(get_system_port_power_status, C)
