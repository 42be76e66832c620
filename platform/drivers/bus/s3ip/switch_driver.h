/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Interface of the board back-end: one table of 208 operations in blocks,
 * each block the members of a family table with the same names; the lists
 * mark where a block's order or a return type differs.
 */
#ifndef SWITCH_DRIVER_H
#define SWITCH_DRIVER_H

#include "s3ip_shapes.h"

#define S3IP_OP S3IP_DECL
#define S3IP_NONE S3IP_DECL

struct switch_drivers_s {
#include "switch_ops.h"
};

#undef S3IP_OP
#undef S3IP_NONE

struct switch_drivers_s *s3ip_switch_driver_get(void);

#endif
