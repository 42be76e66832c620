/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the PSU table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * With S3IP_BACKEND_ORDER: the back-end's block, which differs as marked.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_psu_number, A)
S3IP_OP(get_psu_temp_number, B)
S3IP_OP(get_psu_model_name, C)
S3IP_OP(get_psu_vendor, C)
S3IP_OP(get_psu_date, C)
S3IP_OP(get_psu_status, C)
S3IP_OP(get_psu_hw_status, C)
S3IP_OP(get_psu_alarm, C)
S3IP_OP(get_psu_serial_number, C)
S3IP_OP(get_psu_part_number, C)
S3IP_OP(get_psu_hardware_version, C)
S3IP_OP(get_psu_type, C)
S3IP_OP(get_psu_in_curr, C)
S3IP_OP(get_psu_in_vol, C)
S3IP_OP(get_psu_in_power, C)
S3IP_OP(get_psu_out_curr, C)
S3IP_OP(get_psu_out_vol, C)
S3IP_OP(get_psu_out_power, C)
S3IP_OP(get_psu_out_max_power, C)
S3IP_OP(get_psu_present_status, C)
#ifndef S3IP_BACKEND_ORDER
S3IP_OP(get_psu_status_pmbus, C)
#endif
S3IP_OP(get_psu_in_status, C)
S3IP_OP(get_psu_out_status, C)
#ifdef S3IP_BACKEND_ORDER
S3IP_OP(get_psu_status_pmbus, C)
#endif
S3IP_OP(get_psu_fan_speed, C)
S3IP_OP(get_psu_fan_ratio, C)
S3IP_OP(set_psu_fan_ratio, E)
S3IP_OP(get_psu_fan_direction, C)
S3IP_OP(get_psu_led_status, C)
S3IP_OP(get_psu_fan_speed_cal, C)
S3IP_OP(get_psu_temp_alias, D)
S3IP_OP(get_psu_temp_type, D)
S3IP_OP(get_psu_temp_max, D)
S3IP_OP(set_psu_temp_max, F)
S3IP_OP(get_psu_temp_min, D)
S3IP_OP(set_psu_temp_min, F)
S3IP_OP(get_psu_temp_value, D)
S3IP_OP(get_psu_attr_threshold, D)
S3IP_OP(get_hvk19_size, B)
S3IP_OP(read_hvk19_data, L)
S3IP_OP(get_psu_blackbox_info, C)
S3IP_OP(get_psu_pmbus_info, C)
S3IP_OP(clear_psu_blackbox, P)
