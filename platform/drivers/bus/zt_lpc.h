/* SPDX-License-Identifier: GPL-2.0 */
/* Platform data of zt_k12's LPC decode windows (zt_k26). */
#ifndef ZT_LPC_H
#define ZT_LPC_H

struct lpc_drv_device_s {
	char lpc_io_name[64];
	int pci_domain;
	int pci_bus;
	int pci_slot;
	int pci_fn;
	int lpc_io_base;
	int lpc_io_size;
	int lpc_gen_dec;
	int device_flag;
};

#endif /* ZT_LPC_H */
