/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the system EEPROM table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_syseeprom_size, A)
S3IP_OP(read_syseeprom_data, M)
S3IP_OP(write_syseeprom_data, M)
