/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Callback shapes shared by the S3IP family tables and the board back-end
 * table: return type, parameter list and argument list of each, so that a
 * member list alone declares a table and generates its forwarders.
 */
#ifndef S3IP_SHAPES_H
#define S3IP_SHAPES_H

#include <linux/types.h>

/* Each shape needs its return type, parameters and arguments under one letter, because
   S3IP_FORWARD pastes that letter into all three names. S3IP_FORWARD(get_fan_number, A) becomes a
   function zt_get_fan_number(void) that returns drv->get_fan_number(). Return types must be
   signed, as a forwarder may return -ENOSYS. */
typedef int s3ip_A_ret_t;
#define S3IP_PARAMS_A (void)
#define S3IP_ARGS_A ()

typedef int s3ip_B_ret_t;
#define S3IP_PARAMS_B (unsigned int index)
#define S3IP_ARGS_B (index)

/* The arguments repeat the parameter names exactly, since they are expanded inside the function
   those parameters declare. */
typedef ssize_t s3ip_C_ret_t;
#define S3IP_PARAMS_C (unsigned int index, char *buf, size_t count)
#define S3IP_ARGS_C (index, buf, count)

typedef ssize_t s3ip_D_ret_t;
#define S3IP_PARAMS_D \
	(unsigned int index, unsigned int sub_index, char *buf, size_t count)
#define S3IP_ARGS_D (index, sub_index, buf, count)

typedef int s3ip_E_ret_t;
#define S3IP_PARAMS_E (unsigned int index, int value)
#define S3IP_ARGS_E (index, value)

/* F is D with a const buffer and an int result: the setter's counterpart, addressing the same
   index and sub_index pair. */
typedef int s3ip_F_ret_t;
#define S3IP_PARAMS_F \
	(unsigned int index, unsigned int sub_index, const char *buf, size_t count)
#define S3IP_ARGS_F (index, sub_index, buf, count)

typedef int s3ip_G_ret_t;
#define S3IP_PARAMS_G (unsigned int index, const char *buf, size_t count)
#define S3IP_ARGS_G (index, buf, count)

typedef int s3ip_H_ret_t;
#define S3IP_PARAMS_H \
	(unsigned int index, unsigned int sub_index, unsigned int value)
#define S3IP_ARGS_H (index, sub_index, value)

typedef int s3ip_I_ret_t;
#define S3IP_PARAMS_I (unsigned int index, unsigned int value)
#define S3IP_ARGS_I (index, value)

typedef ssize_t s3ip_J_ret_t;
#define S3IP_PARAMS_J (char *buf, size_t count)
#define S3IP_ARGS_J (buf, count)

typedef int s3ip_K_ret_t;
#define S3IP_PARAMS_K (int value)
#define S3IP_ARGS_K (value)

/* One shape serves both read and write members, such as read_eeprom_data and write_eeprom_data, so
   buf cannot be const here even though a write only consumes it. */
typedef ssize_t s3ip_L_ret_t;
#define S3IP_PARAMS_L \
	(unsigned int index, char *buf, loff_t offset, size_t count)
#define S3IP_ARGS_L (index, buf, offset, count)

typedef ssize_t s3ip_M_ret_t;
#define S3IP_PARAMS_M (char *buf, loff_t offset, size_t count)
#define S3IP_ARGS_M (buf, offset, count)

typedef ssize_t s3ip_N_ret_t;
#define S3IP_PARAMS_N \
	(unsigned int index, int *value, char *buf, size_t count)
#define S3IP_ARGS_N (index, value, buf, count)

/* O takes the same parameters as E but returns ssize_t. The two are distinct function pointer
   types, so a member cannot change from one to the other without its implementations changing too. */
typedef ssize_t s3ip_O_ret_t;
#define S3IP_PARAMS_O (unsigned int index, int value)
#define S3IP_ARGS_O (index, value)

typedef int s3ip_P_ret_t;
#define S3IP_PARAMS_P (unsigned int index, uint8_t value)
#define S3IP_ARGS_P (index, value)

/* The back-end's transceiver-type setter: shape O returning int. */
typedef int s3ip_Oi_ret_t;
/* Only the return type differs from O, so the lists are aliased. The family table declares
   set_eth_sfpee_type as O and the back-end as Oi; the forwarder widens the int result to ssize_t,
   which keeps a negative error negative. */
#define S3IP_PARAMS_Oi S3IP_PARAMS_O
#define S3IP_ARGS_Oi S3IP_ARGS_O

/* The parameter macro brings its own parentheses, so it directly follows the pointer declarator.
   S3IP_DECL picks these types by letter: S3IP_DECL(get_fan_ratio, C) declares s3ip_C_fn_t
   get_fan_ratio. A new shape needs its line here as well. */
typedef s3ip_A_ret_t (*s3ip_A_fn_t)S3IP_PARAMS_A;
typedef s3ip_B_ret_t (*s3ip_B_fn_t)S3IP_PARAMS_B;
typedef s3ip_C_ret_t (*s3ip_C_fn_t)S3IP_PARAMS_C;
typedef s3ip_D_ret_t (*s3ip_D_fn_t)S3IP_PARAMS_D;
typedef s3ip_E_ret_t (*s3ip_E_fn_t)S3IP_PARAMS_E;
typedef s3ip_F_ret_t (*s3ip_F_fn_t)S3IP_PARAMS_F;
typedef s3ip_G_ret_t (*s3ip_G_fn_t)S3IP_PARAMS_G;
typedef s3ip_H_ret_t (*s3ip_H_fn_t)S3IP_PARAMS_H;
typedef s3ip_I_ret_t (*s3ip_I_fn_t)S3IP_PARAMS_I;
typedef s3ip_J_ret_t (*s3ip_J_fn_t)S3IP_PARAMS_J;
typedef s3ip_K_ret_t (*s3ip_K_fn_t)S3IP_PARAMS_K;
typedef s3ip_L_ret_t (*s3ip_L_fn_t)S3IP_PARAMS_L;
typedef s3ip_M_ret_t (*s3ip_M_fn_t)S3IP_PARAMS_M;
typedef s3ip_N_ret_t (*s3ip_N_fn_t)S3IP_PARAMS_N;
typedef s3ip_O_ret_t (*s3ip_O_fn_t)S3IP_PARAMS_O;
typedef s3ip_P_ret_t (*s3ip_P_fn_t)S3IP_PARAMS_P;
typedef s3ip_Oi_ret_t (*s3ip_Oi_fn_t)S3IP_PARAMS_Oi;

/* One table member of a shape. */
#define S3IP_DECL(name, shape) s3ip_##shape##_fn_t name;

#endif
