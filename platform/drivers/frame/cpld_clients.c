// SPDX-License-Identifier: GPL-2.0
/* Bound clients of a module, looked up by the calls it exports. */
#include <linux/slab.h>

#include "cpld_clients.h"

// Keeps a mutex-protected list of small nodes that point at I2C clients. Adding allocates a node
// and deleting frees it; the client itself is not freed here. The read and write calls hold the
// list's lock across both the look-up and the callback, so a client cannot leave the list while it
// is in use. A callback must therefore not take that lock again.
struct cpld_client_node {
	struct i2c_client *client;
	struct list_head list;
};

int cpld_clients_add(struct cpld_clients *c, struct i2c_client *client,
		     bool front)
{
	// Allocated before the lock is taken, so a failure leaves the list untouched. Duplicates are
	// not looked for: a client added twice gets two nodes.
	struct cpld_client_node *node = kzalloc(sizeof(*node), GFP_KERNEL);

	if (!node)
		return -ENOMEM;
	node->client = client;
	mutex_lock(&c->lock);
	if (front)
		list_add(&node->list, &c->list);
	else
		list_add_tail(&node->list, &c->list);
	mutex_unlock(&c->lock);
	return 0;
}

void cpld_clients_del(struct cpld_clients *c, struct i2c_client *client)
{
	struct cpld_client_node *node, *next;

	mutex_lock(&c->lock);
	// The safe variant remembers the next node because the current one may be freed. The walk goes
	// on after a match, which removes every node of the client.
	list_for_each_entry_safe(node, next, &c->list, list) {
		if (node->client == client) {
			list_del(&node->list);
			kfree(node);
		}
	}
	mutex_unlock(&c->lock);
}

struct i2c_client *cpld_clients_find(struct cpld_clients *c,
				     bool (*match)(struct i2c_client *client,
						   unsigned long key),
				     unsigned long key)
{
	struct cpld_client_node *node;

	lockdep_assert_held(&c->lock);
	list_for_each_entry(node, &c->list, list)
		if (match(node->client, key))
			return node->client;
	return NULL;
}

bool cpld_clients_at(struct i2c_client *client, unsigned long addr)
{
	return client->addr == addr;
}

int cpld_clients_read(struct cpld_clients *c,
		      bool (*match)(struct i2c_client *client,
				    unsigned long key),
		      unsigned long key,
		      int (*read)(const struct i2c_client *client, u8 reg),
		      u8 reg)
{
	struct i2c_client *client;
	int ret = -1;

	mutex_lock(&c->lock);
	client = cpld_clients_find(c, match, key);
	if (client)
		ret = read(client, reg);
	mutex_unlock(&c->lock);
	return ret;
}

int cpld_clients_write(struct cpld_clients *c,
		       bool (*match)(struct i2c_client *client,
				     unsigned long key),
		       unsigned long key,
		       int (*write)(const struct i2c_client *client, u8 reg,
				      u8 val),
		       u8 reg, u8 val)
{
	struct i2c_client *client;
	int ret = -EIO;

	mutex_lock(&c->lock);
	client = cpld_clients_find(c, match, key);
	if (client)
		ret = write(client, reg, val);
	mutex_unlock(&c->lock);
	return ret;
}
