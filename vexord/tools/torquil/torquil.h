/*
 * libtorquil: clause-45 and clause-22 MDIO register access through the
 * synchroniser's MDIO IPC socket, one register per call.
 *
 * Every export takes (context, unused; MDIO address; register; number of
 * registers, 0 or 1; value) and returns 0 on success; -1 when more than one
 * register is asked for (nothing is sent); the server's negative status
 * (-1 access failed or no switch, -2 unknown command, -5 malformed request);
 * -5 when sending or receiving failed (the connection is dropped and the
 * next call connects afresh); or a positive errno when the IPC directory,
 * the socket, its binding or its connection could not be set up. A read
 * stores the register value through the pointer only on success; a write
 * reads the value from it. Any thread may call; calls are serialised.
 */
#ifndef TORQUIL_H
#define TORQUIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int mdio_read(uintptr_t context, uint32_t mdio_addr, uint32_t reg_addr,
                                                     uint32_t number_of_registers, uint32_t* data);
__attribute__((visibility("default"))) int mdio_write(uintptr_t context, uint32_t mdio_addr, uint32_t reg_addr,
                                                      uint32_t number_of_registers, uint32_t* data);
__attribute__((visibility("default"))) int mdio_read_cl22(uintptr_t context, uint32_t mdio_addr, uint32_t reg_addr,
                                                          uint32_t number_of_registers, uint32_t* data);
__attribute__((visibility("default"))) int mdio_write_cl22(uintptr_t context, uint32_t mdio_addr, uint32_t reg_addr,
                                                           uint32_t number_of_registers, uint32_t* data);

#ifdef __cplusplus
}
#endif

#endif
