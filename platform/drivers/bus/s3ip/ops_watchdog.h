/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the watchdog table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_watchdog_identify, J)
S3IP_OP(get_watchdog_timeleft, J)
S3IP_OP(get_watchdog_timeout, J)
S3IP_OP(set_watchdog_timeout, K)
S3IP_OP(get_watchdog_enable_status, J)
S3IP_OP(set_watchdog_enable_status, K)
S3IP_OP(set_watchdog_reset, K)
