/* SPDX-License-Identifier: GPL-2.0 */
/*
 * An adapter's forwarders and its filled family table `drivers`, from the
 * member list S3IP_FAMILY_OPS names and the table type S3IP_FAMILY_TABLE,
 * which the including adapter defines first.  Included once per adapter.
 */
#include "s3ip_adapter.h"

#define S3IP_OP S3IP_FORWARD
#define S3IP_NONE(name, shape)
#include S3IP_FAMILY_OPS
#undef S3IP_OP
#define S3IP_OP S3IP_FILL

static struct S3IP_FAMILY_TABLE drivers = {
#include S3IP_FAMILY_OPS
};

#undef S3IP_OP
#undef S3IP_NONE
