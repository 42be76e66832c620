/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Bound clients of a module, for the calls other modules make that name a
 * CPLD by address or by index.  The caller holds the list's lock from the
 * look-up until it is done with the client, so a remove cannot free the
 * client's record underneath.  Linked in with $(cpld-clients-objs).
 */
#ifndef CPLD_CLIENTS_H
#define CPLD_CLIENTS_H

#include <linux/i2c.h>
#include <linux/list.h>
#include <linux/mutex.h>

struct cpld_clients {
	struct list_head list;
	struct mutex lock;	/* the list, and each call that uses a client */
};

#define CPLD_CLIENTS(_name)						\
	struct cpld_clients _name = {					\
		.list = LIST_HEAD_INIT(_name.list),			\
		.lock = __MUTEX_INITIALIZER(_name.lock),		\
	}

/* Adds @client at the end, or at the front; 0 or -ENOMEM. */
int cpld_clients_add(struct cpld_clients *c, struct i2c_client *client,
		     bool front);
void cpld_clients_del(struct cpld_clients *c, struct i2c_client *client);

/*
 * The first client in list order that @match accepts, or NULL; called with
 * c->lock held.
 */
struct i2c_client *cpld_clients_find(struct cpld_clients *c,
				     bool (*match)(struct i2c_client *client,
						   unsigned long key),
				     unsigned long key);

/* A match of the client at I2C address @addr. */
bool cpld_clients_at(struct i2c_client *client, unsigned long addr);

/*
 * What an exported register call does: under the list's lock, @read or
 * @write on the first client @match accepts for @key.  Without such a
 * client a read returns -1 and a write -EIO.
 */
int cpld_clients_read(struct cpld_clients *c,
		      bool (*match)(struct i2c_client *client,
				    unsigned long key),
		      unsigned long key,
		      int (*read)(const struct i2c_client *client, u8 reg),
		      u8 reg);
int cpld_clients_write(struct cpld_clients *c,
		       bool (*match)(struct i2c_client *client,
				     unsigned long key),
		       unsigned long key,
		       int (*write)(const struct i2c_client *client, u8 reg,
				      u8 val),
		       u8 reg, u8 val);

#endif /* CPLD_CLIENTS_H */
