// SPDX-License-Identifier: GPL-2.0
/*
 * kmodtool: static guest tool of the kernel-module suites, for what busybox
 * cannot do: ioctls, reads and writes at an offset, poll, seeks, running a
 * command without capabilities, and timing loops.
 *
 *   kmodtool ioctl DEV CMD [int:N|ptr|u64:N]
 *                                        ioctl; "ptr" passes a zeroed u64,
 *                                        "u64:N" one holding N, and both
 *                                        print it afterwards
 *   kmodtool read FILE OFF LEN          pread, bytes printed as hex
 *   kmodtool write FILE OFF HEX         pwrite of the hex bytes
 *   kmodtool poll FILE MS [pri]         "ready <revents>" or "timeout"
 *   kmodtool seek FILE OFF set|cur|end  the new offset
 *   kmodtool nocap CMD [ARG...]         runs CMD with every capability
 *                                        dropped
 *   kmodtool sysread FILE N             reads FILE N times from offset 0,
 *                                        prints "<N> reads <us> us <rate>/s"
 *   kmodtool smbus DEV ADDR REG N       N SMBus byte-data reads through
 *                                        i2c-dev, printed as sysread
 *   kmodtool railread DEV ADDR REG VREF N
 *                                        N SMBus word reads through i2c-dev,
 *                                        each turned into millivolts of a
 *                                        most-significant-byte-first 10-bit
 *                                        ADC value at VREF and formatted as
 *                                        text, printed as sysread
 *   kmodtool xfer DEV ADDR KIND r|w CMD [HEX] [pec]
 *                                        one SMBus transfer through i2c-dev
 *                                        (KIND byte, data, word, block,
 *                                        i2cblock or proc, a process call
 *                                        sent with w; HEX the bytes written, or
 *                                        for i2cblock reads the length);
 *                                        prints the bytes read, or "ok"
 *   kmodtool record DEV CMD N [FIELD=VALUE...]
 *                                        N ioctls with one 96-byte device
 *                                        record (u32 dev rc d0-d3, u64 p0,
 *                                        64 bytes dx); fields dev, d0-d3, p0,
 *                                        dw0-dw15, dx (hex bytes), or the
 *                                        word "fault" for a bad pointer;
 *                                        prints "rc R d0 X d1 X d2 X d3 X dx
 *                                        HEX us T" of the last answer (dx
 *                                        as 16 bytes), and the rate line of
 *                                        sysread when N > 1
 *
 *   kmodtool wdt DEV STEP...             one open of a watchdog device, then
 *                                        each step in turn, one line each:
 *                                        support, getstatus, getbootstatus,
 *                                        gettimeout, gettimeleft, keepalive,
 *                                        settimeout:S, setoptions:N,
 *                                        ioctl:CMD (an int argument),
 *                                        write:TEXT, open (a second open);
 *                                        a failed step prints its error and
 *                                        the next runs; then the close
 *   kmodtool rdwr DEV MSG...            one I2C_RDWR transfer through i2c-dev;
 *                                        MSG is wADDR:HEX or rADDR:LEN
 *                                        (hex address); prints the bytes of
 *                                        each read message, space separated,
 *                                        or "ok"
 *   kmodtool eeread DEV ADDR N          N reads of 256 bytes from a 2-byte
 *                                        address 0 through i2c-dev, printed
 *                                        as sysread
 *   kmodtool fpgaseq FILE BASE N        the register sequence of those
 *                                        reads on an FPGA I2C master at BASE
 *                                        through pread/pwrite of FILE (two
 *                                        128-byte bus reads each), printed
 *                                        as sysread
 *   kmodtool smbread DEV ADDR N         N reads of 256 bytes from a 1-byte
 *                                        address 0 through i2c-dev as eight
 *                                        32-byte SMBus I2C-block reads,
 *                                        printed as sysread
 *   kmodtool fwseq DEV MASTER PORT SWITCH CH ADDR N
 *                                        the Morvant switchboard master's
 *                                        register sequence of those reads
 *                                        through the READREG and WRITEREG
 *                                        ioctls of DEV: channel CH of the
 *                                        switch at SWITCH (hex) selected
 *                                        once, then N times eight 32-byte
 *                                        block reads of ADDR (hex) on
 *                                        master MASTER for port id PORT,
 *                                        printed as sysread
 *
 * A DEV or FILE of "fd:N" is descriptor N, which the caller opened.
 * A failure prints "error <ERRNO-NAME>" and exits with 1.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/watchdog.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static const char *errname(int e)
{
	switch (e) {
	case EPERM: return "EPERM";
	case ENOENT: return "ENOENT";
	case EIO: return "EIO";
	case ENXIO: return "ENXIO";
	case EBADF: return "EBADF";
	case EAGAIN: return "EAGAIN";
	case ENOMEM: return "ENOMEM";
	case EACCES: return "EACCES";
	case EFAULT: return "EFAULT";
	case EBUSY: return "EBUSY";
	case ENODEV: return "ENODEV";
	case EINVAL: return "EINVAL";
	case ENOTTY: return "ENOTTY";
	case ENOSPC: return "ENOSPC";
	case ESPIPE: return "ESPIPE";
	case ERANGE: return "ERANGE";
	case ENOSYS: return "ENOSYS";
	case EOPNOTSUPP: return "EOPNOTSUPP";
	case ETIMEDOUT: return "ETIMEDOUT";
	case EBADMSG: return "EBADMSG";
	case EDEADLK: return "EDEADLK";
	case EREMOTEIO: return "EREMOTEIO";
	case EPROTO: return "EPROTO";
	default: return "E?";
	}
}

static int fail(void)
{
	printf("error %s\n", errname(errno));
	return 1;
}

static long num(const char *s)
{
	return strtol(s, NULL, 0);
}

/* "fd:N" names a descriptor the tool inherited, opened by its caller. */
static int open_or_fail(const char *path, int flags)
{
	int fd = strncmp(path, "fd:", 3) ? open(path, flags) : atoi(path + 3);

	if (fd < 0)
		exit(fail());
	return fd;
}

static double now_us(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

static void rate(long n, double us)
{
	printf("%ld reads %.0f us %.0f/s\n", n, us, us > 0 ? n * 1e6 / us : 0.0);
}

static int do_ioctl(int argc, char **argv)
{
	int fd = open_or_fail(argv[2], O_RDWR);
	unsigned long cmd = strtoul(argv[3], NULL, 0);
	uint64_t word = 0;
	long ret;
	int by_ptr = argc > 4 && (!strcmp(argv[4], "ptr") ||
				  !strncmp(argv[4], "u64:", 4));

	if (by_ptr) {
		if (argv[4][0] == 'u')
			word = strtoull(argv[4] + 4, NULL, 0);
		ret = ioctl(fd, cmd, &word);
	} else if (argc > 4 && !strncmp(argv[4], "int:", 4)) {
		ret = ioctl(fd, cmd, num(argv[4] + 4));
	} else {
		ret = ioctl(fd, cmd, 0);
	}
	if (ret < 0)
		return fail();
	if (by_ptr)
		printf("%ld 0x%llx\n", ret, (unsigned long long)word);
	else
		printf("%ld\n", ret);
	return 0;
}

static int do_read(char **argv)
{
	int fd = open_or_fail(argv[2], O_RDONLY);
	size_t len = num(argv[4]);
	unsigned char *buf = calloc(1, len + 1);
	ssize_t n, i;

	n = pread(fd, buf, len, num(argv[3]));
	if (n < 0)
		return fail();
	for (i = 0; i < n; i++)
		printf("%02x", buf[i]);
	printf("\n");
	return 0;
}

static int do_write(char **argv)
{
	int fd = open_or_fail(argv[2], O_WRONLY);
	const char *hex = argv[4];
	size_t len = strlen(hex) / 2, i;
	unsigned char *buf = calloc(1, len + 1);
	ssize_t n;

	for (i = 0; i < len; i++) {
		char b[3] = { hex[2 * i], hex[2 * i + 1], 0 };

		buf[i] = strtoul(b, NULL, 16);
	}
	n = pwrite(fd, buf, len, num(argv[3]));
	if (n < 0)
		return fail();
	printf("%zd\n", n);
	return 0;
}

/* sysfs_notify wakes POLLPRI|POLLERR after one read of the file. */
static int do_poll(int argc, char **argv)
{
	int fd = open_or_fail(argv[2], O_RDONLY);
	struct pollfd p = { .fd = fd };
	char buf[256];
	int ret;

	p.events = argc > 4 && !strcmp(argv[4], "pri") ? POLLPRI : POLLIN;
	if (p.events == POLLPRI && read(fd, buf, sizeof(buf)) < 0)
		return fail();
	ret = poll(&p, 1, num(argv[3]));
	if (ret < 0)
		return fail();
	if (!ret)
		printf("timeout\n");
	else
		printf("ready 0x%x\n", p.revents);
	return 0;
}

static int do_seek(char **argv)
{
	int fd = open_or_fail(argv[2], O_RDONLY);
	int whence = !strcmp(argv[4], "end") ? SEEK_END :
		     !strcmp(argv[4], "cur") ? SEEK_CUR : SEEK_SET;
	off_t off = lseek(fd, num(argv[3]), whence);

	if (off < 0)
		return fail();
	printf("%lld\n", (long long)off);
	return 0;
}

static int do_nocap(char **argv)
{
	struct __user_cap_header_struct hdr = {
		.version = _LINUX_CAPABILITY_VERSION_3,
	};
	struct __user_cap_data_struct data[2];
	int cap;

	memset(data, 0, sizeof(data));
	for (cap = 0; cap <= 63; cap++)
		prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
	if (syscall(SYS_capset, &hdr, data) < 0)
		return fail();
	execvp(argv[2], argv + 2);
	return fail();
}

static int do_sysread(char **argv)
{
	int fd = open_or_fail(argv[2], O_RDONLY);
	long n = num(argv[3]), i;
	char buf[4096];
	double t0 = now_us();

	for (i = 0; i < n; i++)
		if (pread(fd, buf, sizeof(buf), 0) < 0)
			return fail();
	rate(n, now_us() - t0);
	return 0;
}

static int do_smbus(char **argv)
{
	int fd = open_or_fail(argv[2], O_RDWR);
	long n = num(argv[5]), i;
	union i2c_smbus_data data;
	struct i2c_smbus_ioctl_data args = {
		.read_write = I2C_SMBUS_READ,
		.command = num(argv[4]),
		.size = I2C_SMBUS_BYTE_DATA,
		.data = &data,
	};
	double t0;

	if (ioctl(fd, I2C_SLAVE_FORCE, num(argv[3])) < 0)
		return fail();
	t0 = now_us();
	for (i = 0; i < n; i++)
		if (ioctl(fd, I2C_SMBUS, &args) < 0)
			return fail();
	rate(n, now_us() - t0);
	return 0;
}

static int do_railread(char **argv)
{
	int fd = open_or_fail(argv[2], O_RDWR);
	long vref = num(argv[5]), n = num(argv[6]), i, mv;
	union i2c_smbus_data data;
	struct i2c_smbus_ioctl_data args = {
		.read_write = I2C_SMBUS_READ,
		.command = num(argv[4]),
		.size = I2C_SMBUS_WORD_DATA,
		.data = &data,
	};
	char text[32];
	volatile char sink = 0;
	double t0;

	if (ioctl(fd, I2C_SLAVE_FORCE, num(argv[3])) < 0)
		return fail();
	t0 = now_us();
	for (i = 0; i < n; i++) {
		uint16_t w;

		if (ioctl(fd, I2C_SMBUS, &args) < 0)
			return fail();
		w = (uint16_t)(data.word << 8 | data.word >> 8);
		mv = (long)(w & 0x3ff) * vref / 1024;
		snprintf(text, sizeof(text), "%ld\n", mv);
		sink ^= text[0];
	}
	rate(n, now_us() - t0);
	return 0;
}

static int do_xfer(int argc, char **argv)
{
	static const struct {
		const char *name;
		int size;
	} kinds[] = {
		{ "byte", I2C_SMBUS_BYTE }, { "data", I2C_SMBUS_BYTE_DATA },
		{ "word", I2C_SMBUS_WORD_DATA }, { "block", I2C_SMBUS_BLOCK_DATA },
		{ "i2cblock", I2C_SMBUS_I2C_BLOCK_DATA },
		{ "proc", I2C_SMBUS_PROC_CALL },
	};
	int fd = open_or_fail(argv[2], O_RDWR);
	int rd = !strcmp(argv[5], "r"), pec = 0, size = -1, i, n = 0;
	const char *hex = "";
	union i2c_smbus_data data;
	struct i2c_smbus_ioctl_data args = {
		.read_write = rd ? I2C_SMBUS_READ : I2C_SMBUS_WRITE,
		.command = num(argv[6]),
		.data = &data,
	};

	for (i = 0; i < (int)(sizeof(kinds) / sizeof(kinds[0])); i++)
		if (!strcmp(argv[4], kinds[i].name))
			size = kinds[i].size;
	for (i = 7; i < argc; i++) {
		if (!strcmp(argv[i], "pec"))
			pec = 1;
		else
			hex = argv[i];
	}
	if (size < 0) {
		errno = EINVAL;
		return fail();
	}
	args.size = size;
	memset(&data, 0, sizeof(data));
	n = strlen(hex) / 2;
	for (i = 0; i < n && i < I2C_SMBUS_BLOCK_MAX; i++) {
		char b[3] = { hex[2 * i], hex[2 * i + 1], 0 };

		data.block[i + 1] = strtoul(b, NULL, 16);
	}
	if (size == I2C_SMBUS_BYTE_DATA)
		data.byte = data.block[1];
	else if (size == I2C_SMBUS_WORD_DATA || size == I2C_SMBUS_PROC_CALL)
		data.word = data.block[1] | data.block[2] << 8;
	else if (size == I2C_SMBUS_BLOCK_DATA || size == I2C_SMBUS_I2C_BLOCK_DATA)
		data.block[0] = rd && size == I2C_SMBUS_I2C_BLOCK_DATA ?
				(n ? data.block[1] : 1) : n;
	if (size == I2C_SMBUS_BYTE && !rd)
		args.data = NULL;
	if (ioctl(fd, I2C_SLAVE_FORCE, num(argv[3])) < 0 ||
	    ioctl(fd, I2C_PEC, pec) < 0 || ioctl(fd, I2C_SMBUS, &args) < 0)
		return fail();
	if (!rd) {
		printf("ok\n");
		return 0;
	}
	if (size == I2C_SMBUS_BYTE || size == I2C_SMBUS_BYTE_DATA)
		printf("%02x\n", data.byte);
	else if (size == I2C_SMBUS_WORD_DATA)
		printf("%04x\n", data.word);
	else {
		for (i = 1; i <= data.block[0] && i <= I2C_SMBUS_BLOCK_MAX; i++)
			printf("%02x", data.block[i]);
		printf("\n");
	}
	return 0;
}

struct dev_record {
	uint32_t dev, rc, d0, d1, d2, d3;
	uint64_t p0;
	union {
		uint32_t dw[16];
		uint8_t buf[64];
	} dx;
};

static int do_record(int argc, char **argv)
{
	int fd = open_or_fail(argv[2], O_RDWR);
	unsigned long cmd = strtoul(argv[3], NULL, 0);
	long n = num(argv[4]), k;
	struct dev_record r, in;
	void *arg = &r;
	double t0, us;
	int i, j;

	memset(&in, 0, sizeof(in));
	for (i = 5; i < argc; i++) {
		char *v = strchr(argv[i], '=');

		if (!strcmp(argv[i], "fault")) {
			arg = (void *)8;
			continue;
		}
		if (!v)
			continue;
		*v++ = '\0';
		if (!strcmp(argv[i], "dev"))
			in.dev = strtoul(v, NULL, 0);
		else if (!strcmp(argv[i], "d0"))
			in.d0 = strtoul(v, NULL, 0);
		else if (!strcmp(argv[i], "d1"))
			in.d1 = strtoul(v, NULL, 0);
		else if (!strcmp(argv[i], "d2"))
			in.d2 = strtoul(v, NULL, 0);
		else if (!strcmp(argv[i], "d3"))
			in.d3 = strtoul(v, NULL, 0);
		else if (!strcmp(argv[i], "p0"))
			in.p0 = strtoull(v, NULL, 0);
		else if (!strncmp(argv[i], "dw", 2))
			in.dx.dw[atoi(argv[i] + 2) & 15] = strtoul(v, NULL, 0);
		else if (!strcmp(argv[i], "dx"))
			for (j = 0; j < 64 && sscanf(v + 2 * j, "%2hhx",
						    &in.dx.buf[j]) == 1; j++)
				;
	}
	t0 = now_us();
	for (k = 0; k < n; k++) {
		r = in;
		if (ioctl(fd, cmd, arg) < 0)
			return fail();
	}
	us = now_us() - t0;
	printf("rc %d d0 0x%x d1 0x%x d2 0x%x d3 0x%x dx ", (int)r.rc, r.d0,
	       r.d1, r.d2, r.d3);
	for (j = 0; j < 16; j++)
		printf("%02x", r.dx.buf[j]);
	printf(" us %.0f\n", us);
	if (n > 1)
		rate(n, us);
	return 0;
}

/* One step of do_wdt: prints "<step> <result>" or "<step> error <ERRNO>". */
static void wdt_step(const char *dev, int fd, const char *step)
{
	static const struct {
		const char *name;
		unsigned long cmd;
	} gets[] = {
		{ "getstatus", WDIOC_GETSTATUS },
		{ "getbootstatus", WDIOC_GETBOOTSTATUS },
		{ "gettimeout", WDIOC_GETTIMEOUT },
		{ "gettimeleft", WDIOC_GETTIMELEFT },
	};
	const char *arg = strchr(step, ':');
	struct watchdog_info info;
	unsigned int i;
	int v = arg ? num(arg + 1) : 0, ret = -1, fd2;

	printf("%s ", step);
	for (i = 0; i < sizeof(gets) / sizeof(gets[0]); i++) {
		if (strcmp(step, gets[i].name))
			continue;
		if (ioctl(fd, gets[i].cmd, &v) < 0)
			break;
		printf("%d\n", v);
		return;
	}
	if (i < sizeof(gets) / sizeof(gets[0])) {
		fail();
		return;
	}
	if (!strcmp(step, "support")) {
		memset(&info, 0, sizeof(info));
		ret = ioctl(fd, WDIOC_GETSUPPORT, &info);
		if (ret == 0)
			printf("0x%x %u %.32s\n", info.options,
			       info.firmware_version, (char *)info.identity);
	} else if (!strcmp(step, "keepalive")) {
		ret = ioctl(fd, WDIOC_KEEPALIVE, 0);
		if (ret == 0)
			printf("ok\n");
	} else if (!strncmp(step, "settimeout:", 11)) {
		ret = ioctl(fd, WDIOC_SETTIMEOUT, &v);
		if (ret == 0)
			printf("%d\n", v);
	} else if (!strncmp(step, "setoptions:", 11)) {
		ret = ioctl(fd, WDIOC_SETOPTIONS, &v);
		if (ret == 0)
			printf("ok\n");
	} else if (!strncmp(step, "ioctl:", 6)) {
		v = 0;
		ret = ioctl(fd, num(arg + 1), &v);
		if (ret >= 0)
			printf("%d\n", ret);
	} else if (!strncmp(step, "write:", 6)) {
		ret = write(fd, arg + 1, strlen(arg + 1));
		if (ret >= 0)
			printf("%d\n", ret);
	} else if (!strcmp(step, "open")) {
		fd2 = open(dev, O_WRONLY);
		ret = fd2 < 0 ? -1 : 0;
		if (fd2 >= 0) {
			printf("ok\n");
			close(fd2);
		}
	} else {
		errno = EINVAL;
	}
	if (ret < 0)
		fail();
}

static int do_wdt(int argc, char **argv)
{
	int fd = open_or_fail(argv[2], O_WRONLY), i;

	for (i = 3; i < argc; i++) {
		wdt_step(argv[2], fd, argv[i]);
		fflush(stdout);
	}
	return close(fd) < 0 ? fail() : 0;
}

static int do_rdwr(int argc, char **argv)
{
	struct i2c_msg msgs[I2C_RDWR_IOCTL_MAX_MSGS];
	struct i2c_rdwr_ioctl_data rdwr = { msgs, 0 };
	static unsigned char bufs[I2C_RDWR_IOCTL_MAX_MSGS][512];
	unsigned int addr, len, i, j;
	int fd = open(argv[2], O_RDWR), n, reads = 0;
	char kind, *colon;

	if (fd < 0)
		return fail();
	for (i = 3; i < (unsigned int)argc && rdwr.nmsgs < I2C_RDWR_IOCTL_MAX_MSGS; i++) {
		struct i2c_msg *m = &msgs[rdwr.nmsgs];

		colon = strchr(argv[i], ':');
		if (sscanf(argv[i], "%c%x", &kind, &addr) != 2 || !colon)
			return 2;
		m->addr = addr;
		m->buf = bufs[rdwr.nmsgs];
		if (kind == 'r') {
			len = strtoul(colon + 1, NULL, 0);
			m->flags = I2C_M_RD;
		} else {
			for (len = 0; len < 512 && sscanf(colon + 1 + 2 * len,
							  "%2hhx", &m->buf[len]) == 1; len++)
				;
			m->flags = 0;
		}
		m->len = len > 512 ? 512 : len;
		rdwr.nmsgs++;
	}
	n = ioctl(fd, I2C_RDWR, &rdwr);
	if (n < 0)
		return fail();
	for (i = 0; i < rdwr.nmsgs; i++) {
		if (!(msgs[i].flags & I2C_M_RD))
			continue;
		printf("%s", reads++ ? " " : "");
		for (j = 0; j < msgs[i].len; j++)
			printf("%02x", msgs[i].buf[j]);
	}
	printf("%s\n", reads ? "" : "ok");
	return 0;
}

static int do_eeread(char **argv)
{
	unsigned char addr[2] = { 0, 0 }, buf[256];
	struct i2c_msg msgs[2] = {
		{ .len = 2, .buf = addr },
		{ .flags = I2C_M_RD, .len = 256, .buf = buf },
	};
	struct i2c_rdwr_ioctl_data rdwr = { msgs, 2 };
	long n = atol(argv[4]), k;
	int fd = open(argv[2], O_RDWR);
	double t0;

	if (fd < 0)
		return fail();
	msgs[0].addr = msgs[1].addr = strtoul(argv[3], NULL, 16);
	t0 = now_us();
	for (k = 0; k < n; k++)
		if (ioctl(fd, I2C_RDWR, &rdwr) < 0)
			return fail();
	rate(n, now_us() - t0);
	return 0;
}

/* pwrite of @len bytes of @v, low byte first, at @off */
static int seq_put(int fd, unsigned long off, unsigned int v, int len)
{
	unsigned char b[4] = { v, v >> 8, v >> 16, v >> 24 };

	return pwrite(fd, b, len, off) == len ? 0 : -1;
}

static int do_fpgaseq(char **argv)
{
	unsigned long base = strtoul(argv[3], NULL, 0);
	long n = atol(argv[4]), k;
	unsigned char buf[128], st;
	int fd = open(argv[2], O_RDWR), half;
	double t0;

	if (fd < 0)
		return fail();
	t0 = now_us();
	for (k = 0; k < n; k++) {
		/* the busy check opens the transfer, then two bus reads */
		if (pread(fd, &st, 1, base + 0x3c) != 1 || (st & 2))
			return fail();
		for (half = 0; half < 2; half++) {
			if (seq_put(fd, base + 0x1c, 0x50, 1) ||
			    seq_put(fd, base + 0x20, half * 0x80, 2) ||
			    seq_put(fd, base + 0x34, 128, 4) ||
			    seq_put(fd, base + 0x30, 2, 1) ||
			    seq_put(fd, base + 0x38, 3, 1))
				return fail();
			do {
				if (pread(fd, &st, 1, base + 0x3c) != 1)
					return fail();
			} while (st & 2);
			if (pread(fd, &st, 1, base + 0x3c) != 1 || (st & 1))
				return fail();
			if (pread(fd, buf, 128, base + 0x80) != 128)
				return fail();
		}
	}
	rate(n, now_us() - t0);
	return 0;
}

static int do_smbread(char **argv)
{
	int fd = open_or_fail(argv[2], O_RDWR);
	long n = num(argv[4]), k;
	union i2c_smbus_data data;
	struct i2c_smbus_ioctl_data args = {
		.read_write = I2C_SMBUS_READ,
		.size = I2C_SMBUS_I2C_BLOCK_DATA,
		.data = &data,
	};
	double t0;
	int off;

	if (ioctl(fd, I2C_SLAVE_FORCE, strtoul(argv[3], NULL, 16)) < 0)
		return fail();
	t0 = now_us();
	for (k = 0; k < n; k++) {
		for (off = 0; off < 256; off += 32) {
			args.command = off;
			data.block[0] = 32;
			if (ioctl(fd, I2C_SMBUS, &args) < 0)
				return fail();
		}
	}
	rate(n, now_us() - t0);
	return 0;
}

/* One switchboard master reached through READREG (0) and WRITEREG (1). */
struct fw_master {
	int fd;
	unsigned int base;
	unsigned int cr;
};

#define FW_SETUP_PORT 0x10
#define FW_CR 0x04
#define FW_SR 0x08
#define FW_DR 0x0c
#define FW_SR_RXAK 0x01
#define FW_SR_MIF 0x02
#define FW_SR_MAL 0x10
#define FW_SR_MCF 0x80

static int fw_read(struct fw_master *m, unsigned int reg, unsigned int *v)
{
	unsigned int r[2] = { m->base + reg, 0 };

	if (ioctl(m->fd, 0, r) < 0)
		return -1;
	*v = r[1];
	return 0;
}

static int fw_write(struct fw_master *m, unsigned int reg, unsigned int v)
{
	unsigned int r[2] = { m->base + reg, v };

	return ioctl(m->fd, 1, r) < 0 ? -1 : 0;
}

static int fw_cr(struct fw_master *m, unsigned int cr)
{
	m->cr = cr;
	return fw_write(m, FW_CR, cr);
}

/* The byte wait: SR polled, read again and cleared, then judged. */
static int fw_wait(struct fw_master *m, int writing)
{
	unsigned int sr;

	do {
		if (fw_read(m, FW_SR, &sr))
			return -1;
	} while (!(sr & FW_SR_MIF) && (writing || !(sr & FW_SR_MCF)));
	if (fw_read(m, FW_SR, &sr) || fw_write(m, FW_SR, 0))
		return -1;
	if (!(sr & FW_SR_MCF) || (sr & FW_SR_MAL) ||
	    (writing && (sr & FW_SR_RXAK))) {
		errno = EIO;
		return -1;
	}
	return 0;
}

static int fw_send(struct fw_master *m, unsigned int byte)
{
	return fw_write(m, FW_DR, byte) || fw_wait(m, 1) ? -1 : 0;
}

/* Opens a transaction to @addr (with the R/W bit) for port id @port. */
static int fw_start(struct fw_master *m, unsigned int port, unsigned int addr)
{
	if (fw_write(m, FW_SETUP_PORT, port) || fw_write(m, FW_SR, 0) ||
	    fw_cr(m, 0x70) || fw_cr(m, m->cr | 0x80))
		return -1;
	return fw_send(m, addr);
}

static int fw_block_read(struct fw_master *m, unsigned int port,
			 unsigned int addr, unsigned int cmd,
			 unsigned char *buf, int len)
{
	unsigned int v;
	int i;

	if (fw_start(m, port, addr << 1) || fw_send(m, cmd) ||
	    fw_cr(m, m->cr & ~0x80u) || fw_cr(m, 0x74) ||
	    fw_cr(m, m->cr | 0x80) || fw_send(m, addr << 1 | 1) ||
	    fw_cr(m, 0xe0) || fw_read(m, FW_DR, &v))
		return -1;
	for (i = 0; i < len; i++) {
		if (fw_wait(m, 0) ||
		    (i == len - 2 && fw_cr(m, m->cr | 0x08)) ||
		    (i == len - 1 && fw_cr(m, m->cr & ~0x20u)) ||
		    fw_read(m, FW_DR, &v))
			return -1;
		buf[i] = v;
	}
	return fw_write(m, FW_CR, 0x80);
}

static int do_fwseq(char **argv)
{
	struct fw_master m = {
		.fd = open_or_fail(argv[2], O_RDWR),
		.base = num(argv[3]) * 0x100,
	};
	unsigned int port = num(argv[4]);
	unsigned int sw = strtoul(argv[5], NULL, 16);
	unsigned int ch = num(argv[6]);
	unsigned int addr = strtoul(argv[7], NULL, 16);
	long n = num(argv[8]), k;
	unsigned char buf[32];
	double t0;
	int off;

	t0 = now_us();
	/* the channel, as a send-byte transaction to the switch */
	if (fw_start(&m, port, sw << 1) || fw_send(&m, 1u << ch) ||
	    fw_cr(&m, m.cr & ~0x20u) || fw_write(&m, FW_CR, 0x80))
		return fail();
	for (k = 0; k < n; k++)
		for (off = 0; off < 256; off += 32)
			if (fw_block_read(&m, port, addr, off, buf, 32))
				return fail();
	rate(n, now_us() - t0);
	return 0;
}

int main(int argc, char **argv)
{
	static const struct {
		const char *name;
		int args;
	} cmds[] = {
		{ "ioctl", 4 }, { "read", 5 }, { "write", 5 }, { "poll", 4 },
		{ "seek", 5 }, { "nocap", 3 }, { "sysread", 4 }, { "smbus", 6 },
		{ "xfer", 7 }, { "railread", 7 }, { "record", 5 }, { "wdt", 3 },
		{ "rdwr", 4 }, { "eeread", 5 }, { "fpgaseq", 5 },
		{ "smbread", 5 }, { "fwseq", 9 },
	};
	unsigned int i;

	for (i = 0; argc > 1 && i < sizeof(cmds) / sizeof(cmds[0]); i++) {
		if (strcmp(argv[1], cmds[i].name))
			continue;
		if (argc < cmds[i].args)
			break;
		switch (i) {
		case 0: return do_ioctl(argc, argv);
		case 1: return do_read(argv);
		case 2: return do_write(argv);
		case 3: return do_poll(argc, argv);
		case 4: return do_seek(argv);
		case 5: return do_nocap(argv);
		case 6: return do_sysread(argv);
		case 7: return do_smbus(argv);
		case 8: return do_xfer(argc, argv);
		case 9: return do_railread(argv);
		case 10: return do_record(argc, argv);
		case 11: return do_wdt(argc, argv);
		case 12: return do_rdwr(argc, argv);
		case 13: return do_eeread(argv);
		case 14: return do_fpgaseq(argv);
		case 15: return do_smbread(argv);
		default: return do_fwseq(argv);
		}
	}
	fprintf(stderr, "usage: kmodtool ioctl|read|write|poll|seek|nocap|sysread|smbus|xfer|railread|record|wdt|rdwr|eeread|fpgaseq|smbread|fwseq ...\n");
	return 2;
}
