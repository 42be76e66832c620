/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Members of the fan table in order, for inclusion where S3IP_OP
 * (a member an adapter fills) and S3IP_NONE (one it leaves empty) are
 * defined.
 * No include guard: each inclusion expands the list anew.
 */
S3IP_OP(get_fan_number, A)
S3IP_OP(get_fan_motor_number, B)
S3IP_OP(get_fan_model_name, C)
S3IP_OP(get_fan_vendor, C)
S3IP_OP(get_fan_serial_number, C)
S3IP_OP(get_fan_part_number, C)
S3IP_OP(get_fan_hardware_version, C)
S3IP_OP(get_fan_status, C)
S3IP_OP(get_fan_present, C)
S3IP_OP(get_hvk24_status, C)
S3IP_OP(set_hvk24_status, E)
S3IP_OP(get_fan_direction, C)
S3IP_OP(get_fan_motor_status, D)
S3IP_OP(get_fan_motor_speed, D)
S3IP_OP(get_fan_motor_speed_tolerance, D)
S3IP_OP(get_fan_motor_speed_target, D)
S3IP_OP(get_fan_motor_speed_max, D)
S3IP_OP(get_fan_motor_speed_min, D)
S3IP_OP(get_fan_ratio, C)
S3IP_OP(set_fan_ratio, E)
