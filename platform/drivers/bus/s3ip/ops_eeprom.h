/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the EEPROM table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * With S3IP_BACKEND_ORDER: the back-end's block, which differs as marked.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_eeprom_number, A)
#ifdef S3IP_BACKEND_ORDER
S3IP_OP(get_eeprom_size, B)
#endif
S3IP_OP(get_eeprom_alias, C)
S3IP_OP(get_eeprom_tag, C)
S3IP_OP(get_eeprom_type, C)
#ifndef S3IP_BACKEND_ORDER
S3IP_OP(get_eeprom_size, B)
#endif
S3IP_OP(read_eeprom_data, L)
S3IP_OP(write_eeprom_data, L)
