// SPDX-License-Identifier: GPL-2.0
/*
 * port_hold: test-only claimant of an I/O-port range (start and len
 * parameters), so a suite can show how a driver meets a port someone else
 * already holds.  Never part of a deliverable.
 */
#include <linux/ioport.h>
#include <linux/module.h>

static unsigned int start;
module_param(start, uint, 0444);
MODULE_PARM_DESC(start, "first port to hold");
static unsigned int len = 1;
module_param(len, uint, 0444);
MODULE_PARM_DESC(len, "ports to hold");

static int __init port_hold_init(void)
{
	if (!start || !len)
		return -EINVAL;
	return request_region(start, len, "port_hold") ? 0 : -EBUSY;
}

static void __exit port_hold_exit(void)
{
	release_region(start, len);
}

module_init(port_hold_init);
module_exit(port_hold_exit);
MODULE_DESCRIPTION("Test claimant of an I/O-port range");
MODULE_LICENSE("GPL");
