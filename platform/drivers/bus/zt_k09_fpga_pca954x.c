// SPDX-License-Identifier: GPL-2.0
/*
 * zt_k09: the channels of a PCA954x-style switch as child adapters, where
 * the switch is never spoken to over I2C: the FPGA I2C master at the root
 * of the bus switches its internal 8-channel switch, or drives an external
 * PCA9548 itself, when this driver writes the master's mux registers.  The
 * mux core holds the parent adapter from select through deselect, so those
 * registers and the master's transfer registers are never used at once.
 */
#include <linux/i2c.h>
#include <linux/i2c-mux.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/of.h>

#include "cpld_mux.h"
#include "zt_access.h"
#include "zt_fpga_i2c.h"
#include "zt_log.h"

// Offers each channel of an I2C switch as its own bus and selects channels by writing registers of
// the FPGA master. Probe finds that master at the root of the adapter tree, takes the access mode
// and device name from it, and allocates a mux whose private data is the pca954x state. A transfer
// on a child bus then runs pca954x_select_chan, the transfer itself and pca954x_deselect_mux.
// fpga_9548_flag decides in both callbacks whether the internal or the external switch registers
// are written.
ZT_LOG_SWITCHES(g_fpga_pca954x_debug, g_fpga_pca954x_error);

#define PCA_TAG "FPGA_PCA954X"
#define PCA_ERR(fmt, ...) ZT_LOG(g_fpga_pca954x_error, KERN_ERR, PCA_TAG, "ERR", \
				 "\r\n", fmt, ##__VA_ARGS__)
#define PCA_VER(fmt, ...) ZT_LOG(g_fpga_pca954x_debug, KERN_INFO, PCA_TAG, "VER", \
				 "\r\n", fmt, ##__VA_ARGS__)

#define PCA_MAX_CHANS 8
#define PCA_FLAG_INTERNAL 1
#define PCA_FLAG_EXTERNAL 2

/* Writes only: the master's mux registers are never read here. */
static const struct zt_func_pair zt_k09_modes[] = {
	[ZT_MODE_I2C] = { .write = i2c_device_func_write },
	[ZT_MODE_FILE] = { .write = zt_file_write },
	[ZT_MODE_PCIE] = { .write = pcie_device_func_write },
	[ZT_MODE_IO] = { .write = io_device_func_write },
	[ZT_MODE_SPI] = { .write = spi_device_func_write },
	[ZT_MODE_INDIRECT] = { .write = indirect_device_func_write },
};

// The mode number of the FPGA master picks an entry of zt_k09_modes. The read messages stay unused
// as long as this driver only writes.
const struct zt_access zt_access_desc = {
	.modes = zt_k09_modes,
	.nmodes = ARRAY_SIZE(zt_k09_modes),
	.bad_read = "err func_mode %d, read failed.\n",
	.bad_write = "err func_mode %d, write failed.\n",
	.tag = PCA_TAG,
	.eol = "\r\n",
	.error = &g_fpga_pca954x_error,
	.addr_dec = true,
};

enum pca_type {
	pca_9540, pca_9541, pca_9542, pca_9543, pca_9544, pca_9545, pca_9546,
	pca_9547, pca_9548,
};

enum muxtype { pca954x_ismux = 0, pca954x_isswi };

struct chip_desc {
	u8 nchans;
	u8 enable;	/* carried, not used */
	enum muxtype muxtype;
};

// The channel count picks the mux descriptor. The rows for pca_9542 and pca_9546 have no channels,
// and no entry of the id table leads to them: those two names map to pca_9543 and pca_9545.
static const struct chip_desc chips[] = {
	[pca_9540] = { 2, 0x4, pca954x_ismux },
	[pca_9541] = { 1, 0, pca954x_isswi },
	[pca_9542] = { 0, 0, pca954x_ismux },
	[pca_9543] = { 2, 0, pca954x_isswi },
	[pca_9544] = { 4, 0x4, pca954x_ismux },
	[pca_9545] = { 4, 0, pca954x_isswi },
	[pca_9546] = { 0, 0, pca954x_ismux },
	[pca_9547] = { 8, 0x8, pca954x_ismux },
	[pca_9548] = { 8, 0, pca954x_isswi },
};

struct pca954x {
	enum pca_type type;
	struct i2c_adapter *virt_adaps[PCA_MAX_CHANS];
	u8 last_chan;
	// PCA_FLAG_INTERNAL or PCA_FLAG_EXTERNAL; probe refuses other values before a channel is
	// registered.
	uint32_t fpga_9548_flag;
	uint32_t fpga_9548_reset_flag;
	// Bus number of channel 0, or 0 to let the I2C core choose the numbers.
	uint32_t pca9548_base_nr;
	struct i2c_client *client;
	struct fpga_i2c_dev_s *fpga;	/* the root adapter's master */
};

// Common path for the register writes of both callbacks. mux->priv is the pointer given to
// cpld_mux_alloc, and a negative result is logged and passed on.
static int fpga_reg_write(struct cpld_mux *mux, u32 reg, u8 val)
{
	struct pca954x *data = mux->priv;
	int ret = cpld_mux_write(mux, reg, val, NULL);

	if (ret < 0)
		PCA_ERR("fpga_device_write failed. name:%s, addr:0x%x, value:0x%x.\n",
			data->fpga->dev_name, reg, val);
	return ret;
}

static int pca954x_select_chan(struct cpld_mux *mux, u32 chan)
{
	struct pca954x *data = mux->priv;
	const struct fpga_i2c_reg_s *r = &data->fpga->reg;
	// One bit per channel: channel 3 gives 0x08. With at most eight channels the bit always fits
	// in a byte.
	u8 mask = 1 << chan;
	int ret;

	PCA_VER("select channel %u, flag %u\n", chan, data->fpga_9548_flag);
	if (data->fpga_9548_flag == PCA_FLAG_INTERNAL)
		return fpga_reg_write(mux, r->i2c_in_9548_chan, mask);
	/* all three are written; the result is the sum of theirs */
	ret = fpga_reg_write(mux, r->i2c_ext_9548_exits_flag,
			     data->fpga_9548_reset_flag == 1 ? 1 : 3);
	// The master drives the external switch itself, so it has to be told the switch's I2C address,
	// which is the address of this client.
	ret += fpga_reg_write(mux, r->i2c_ext_9548_addr, data->client->addr);
	ret += fpga_reg_write(mux, r->i2c_ext_9548_chan, mask);
	return ret;
}

static int pca954x_deselect_mux(struct cpld_mux *mux, u32 chan)
{
	struct pca954x *data = mux->priv;
	const struct fpga_i2c_reg_s *r = &data->fpga->reg;
	int ret;

	data->last_chan = 0;
	// A zero mask leaves no channel of the internal switch connected.
	if (data->fpga_9548_flag == PCA_FLAG_INTERNAL)
		return fpga_reg_write(mux, r->i2c_in_9548_chan, 0);
	// The external case writes 2 to the flag register, where select wrote 1 or 3, and then clears
	// the mask. The address register keeps its value, as select writes it again each time.
	ret = fpga_reg_write(mux, r->i2c_ext_9548_exits_flag, 2);
	ret += fpga_reg_write(mux, r->i2c_ext_9548_chan, 0);
	return ret;
}

/* One descriptor per channel count; select and close write registers. */
#define PCA_DESC(n) { .nchans = (n), .open = pca954x_select_chan,	\
		      .shut = pca954x_deselect_mux }
// Covers the nonzero channel counts found in chips; a chip with another count would need an entry
// here as well.
static const struct cpld_mux_desc pca_descs[] = {
	PCA_DESC(1), PCA_DESC(2), PCA_DESC(4), PCA_DESC(8),
};

// Gives NULL for a count without a descriptor, such as 0, and probe then stops.
static const struct cpld_mux_desc *pca_desc_of(u8 nchans)
{
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(pca_descs); i++)
		if (pca_descs[i].nchans == nchans)
			return &pca_descs[i];
	return NULL;
}

/*
 * The adapter at the root of @adap's tree.  Its data is an FPGA master's
 * state only when a zt-fpga-i2c device registered it.
 */
static struct fpga_i2c_dev_s *pca954x_root_master(struct i2c_adapter *adap)
{
	// Walks up through any muxes in between, so the switch may sit behind another one and still
	// find its master.
	struct i2c_adapter *root = i2c_root_adapter(&adap->dev);
	struct device *parent = root ? root->dev.parent : NULL;

	// The driver name is the proof of the data's type. Without this test, the private data of some
	// other bus driver would be read as struct fpga_i2c_dev_s.
	if (!parent || !parent->driver ||
	    strcmp(parent->driver->name, FPGA_I2C_DRIVER_NAME))
		return NULL;
	return i2c_get_adapdata(root);
}

static int pca954x_config(struct i2c_client *client, struct pca954x *data)
{
	const struct fpga_pca954x_device_s *p = dev_get_platdata(&client->dev);
	struct device_node *np = client->dev.of_node;
	int ret;

	// The device tree is preferred to platform data. The switch kind is required there, while a
	// missing base number just means automatic numbering.
	if (np) {
		ret = of_property_read_u32(np, "fpga_9548_flag",
					   &data->fpga_9548_flag);
		if (ret) {
			dev_err(&client->dev, "Failed to get 954x dts config, ret:%d.\n",
				ret);
			return -EINVAL;
		}
		if (of_property_read_u32(np, "pca9548_base_nr",
					 &data->pca9548_base_nr))
			data->pca9548_base_nr = 0;
		return 0;
	}
	if (!p) {
		dev_err(&client->dev, "Failed to get 954x platform data config.\n");
		return -EINVAL;
	}
	data->fpga_9548_flag = p->fpga_9548_flag;
	data->fpga_9548_reset_flag = p->fpga_9548_reset_flag;
	data->pca9548_base_nr = p->pca9548_base_nr;
	return 0;
}

static int fpga_i2c_pca954x_probe(struct i2c_client *client)
{
	const struct i2c_device_id *id = i2c_client_get_device_id(client);
	struct i2c_adapter *adap = client->adapter;
	struct device *dev = &client->dev;
	const struct cpld_mux_desc *desc;
	struct fpga_i2c_dev_s *fpga;
	struct pca954x *data;
	struct cpld_mux *mux;
	struct cpld_bus bus;
	int ret, i, nr;

	if (!i2c_check_functionality(adap, I2C_FUNC_SMBUS_BYTE)) {
		dev_err(dev, "i2c adapter:%d, unsupport I2C_FUNC_SMBUS_BYTE.\n",
			adap->nr);
		return -ENODEV;
	}
	fpga = pca954x_root_master(adap);
	if (!fpga) {
		dev_err(dev, "root adapter of i2c-%d is no fpga i2c master.\n",
			adap->nr);
		return -ENODEV;
	}
	data = devm_kzalloc(dev, sizeof(*data), GFP_KERNEL);
	if (!data)
		return -ENOMEM;
	data->type = id->driver_data;
	data->fpga = fpga;
	data->client = client;
	desc = pca_desc_of(chips[data->type].nchans);
	// Register access follows the mode and device name of the master, not settings of this client.
	ret = zt_access_bus(fpga->i2c_func_mode, fpga->dev_name, &bus);
	// An unusable access mode, a channel count without a descriptor and a failed allocation all
	// end in the same error path.
	mux = ret || !desc ? NULL : cpld_mux_alloc(dev, adap, desc, &bus, data);
	if (!mux) {
		dev_err(dev, "i2c_mux_alloc failed.\n");
		return -ENOMEM;
	}
	// The client data is the mux core, not the pca954x state; remove relies on that.
	i2c_set_clientdata(client, mux->muxc);

	ret = pca954x_config(client, data);
	if (ret)
		return ret;
	// Replaces a value copied from platform data, so selecting an external channel writes 1, not
	// 3, to i2c_ext_9548_exits_flag.
	data->fpga_9548_reset_flag = 1;
	dev_info(dev, "pca9548_reset_mode is forcibly set to the hardware automatic reset mode.\n");
	if (data->fpga_9548_flag != PCA_FLAG_INTERNAL &&
	    data->fpga_9548_flag != PCA_FLAG_EXTERNAL) {
		dev_err(dev, "Error: fpga 954x flag config error, value:0x%x.\n",
			data->fpga_9548_flag);
		return -EINVAL;
	}
	data->last_chan = 0;

	// The state has to be complete by now: adding an adapter can probe devices on it at once, and
	// that already calls pca954x_select_chan.
	for (i = 0; i < desc->nchans; i++) {
		// Base 10 gives buses 10 to 17 for eight channels. With base 0 each channel passes 0,
		// which asks for a free number.
		nr = data->pca9548_base_nr ? data->pca9548_base_nr + i : 0;
		ret = i2c_mux_add_adapter(mux->muxc, nr, i, 0);
		if (ret) {
			dev_err(dev, "Failed to register multiplexed adapter %d as bus %d\n",
				i, nr);
			// Takes away the channels added before the failing one.
			i2c_mux_del_adapters(mux->muxc);
			return ret;
		}
		data->virt_adaps[i] = mux->muxc->adapter[i];
	}
	dev_info(dev, "registered %d multiplexed busses for I2C %s %s\n",
		 desc->nchans,
		 chips[data->type].muxtype == pca954x_ismux ? "mux" : "switch",
		 client->name);
	return 0;
}

static void fpga_i2c_pca954x_remove(struct i2c_client *client)
{
	// The child buses go first, while data, which the callbacks use, is still allocated.
	i2c_mux_del_adapters(i2c_get_clientdata(client));
}

// driver_data is the index into chips that probe uses.
static const struct i2c_device_id fpga_pca954x_id[] = {
	{ "zt_fpga_pca9540", pca_9540 },
	{ "zt_fpga_pca9541", pca_9541 },
	{ "zt_fpga_pca9542", pca_9543 },
	{ "zt_fpga_pca9543", pca_9543 },
	{ "zt_fpga_pca9544", pca_9544 },
	{ "zt_fpga_pca9545", pca_9545 },
	{ "zt_fpga_pca9546", pca_9545 },
	{ "zt_fpga_pca9547", pca_9547 },
	{ "zt_fpga_pca9548", pca_9548 },
	{}
};
MODULE_DEVICE_TABLE(i2c, fpga_pca954x_id);

static struct i2c_driver fpga_i2c_pca954x_driver = {
	.driver = {
		.name = "zt_fpga_pca954x",
	},
	.probe_new = fpga_i2c_pca954x_probe,
	.remove = fpga_i2c_pca954x_remove,
	.id_table = fpga_pca954x_id,
};
module_i2c_driver(fpga_i2c_pca954x_driver);

MODULE_DESCRIPTION("fpga pca954x driver");
MODULE_LICENSE("GPL");
