/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the transceiver table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * With S3IP_BACKEND_ORDER: the back-end's block, which differs as marked.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_eth_number, A)
S3IP_OP(get_transceiver_power_on_status, J)
S3IP_OP(set_transceiver_power_on_status, K)
S3IP_OP(get_transceiver_present_status, J)
S3IP_OP(get_eth_power_on_status, C)
S3IP_OP(set_eth_power_on_status, E)
S3IP_OP(get_eth_tx_fault_status, C)
S3IP_OP(get_eth_tx_disable_status, C)
S3IP_OP(set_eth_tx_disable_status, E)
S3IP_OP(get_eth_present_status, C)
S3IP_OP(get_eth_rx_los_status, C)
S3IP_OP(get_eth_reset_status, C)
S3IP_OP(set_eth_reset_status, E)
S3IP_OP(get_eth_low_power_mode_status, C)
S3IP_OP(get_eth_interrupt_status, C)
S3IP_OP(get_eth_eeprom_size, B)
S3IP_OP(read_eth_eeprom_data, L)
S3IP_OP(write_eth_eeprom_data, L)
S3IP_OP(get_eth_sfpee_type, N)
#ifdef S3IP_BACKEND_ORDER
S3IP_OP(set_eth_sfpee_type, Oi)
#else
S3IP_OP(set_eth_sfpee_type, O)
#endif
