/*
 * fpgaflash: writes a configuration image into a board FPGA's flash through
 * the flash-programming engine in the FPGA's PCI register space.
 *
 *   fpgaflash <resfile> <fwfile>
 *
 * resfile is the FPGA's PCI resource file (sysfs resource0), fwfile the
 * image.  Exit status: 0 when programming completed (and after the usage
 * text), the errno value when a file cannot be opened, mapped or read, 1
 * when the engine reports a failure or the image is empty, 128 + the signal
 * after SIGINT or SIGTERM.  Whatever ends a run, an engine the program has
 * released is left held in reset with the strobe low.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define FPGAFLASH_VERSION "0.0.1"

/* The engine's register block in the FPGA's PCI resource. */
#define ENGINE_BASE 0x2000
#define REG_STROBE 0x00
#define REG_DATA 0x04
#define REG_STATUS 0x10
#define REG_RESET 0x14
/* Bytes of the block the program maps (the last register ends before). */
#define ENGINE_SPAN 31

#define ST_READY 0x8000
#define ST_ERROR_ANY 0x2000
#define ST_ERROR_TIMEOUT 0x0200
/* Ready plus the stages started, initialised, id checked, erased and ready
 * for the image. */
#define ST_READY_MASK 0x80f8

#define READY_WAIT_LIMIT 180   /* one-second polls before the image */
#define WORD_POLL_LIMIT 100000 /* busy polls after each word */

/* SIGINT or SIGTERM received: the step under way is finished, then the
 * engine is put back in reset. */
static volatile sig_atomic_t stop_signal;

static void on_stop_signal(int sig) { stop_signal = sig; }

static void catch_stop_signals(void) {
    struct sigaction sa;

    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
}

/* A sleep that a stop signal ends early. */
static void pause_seconds(unsigned int seconds) {
    struct timespec left = {(time_t)seconds, 0};

    while (!stop_signal && nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

static void reg_write(volatile uint8_t* regs, unsigned int offset, uint32_t value) {
    volatile uint32_t* reg = (volatile uint32_t*)(regs + offset);
    long page = sysconf(_SC_PAGESIZE);
    uintptr_t start = (uintptr_t)reg & ~(uintptr_t)(page - 1);

    *reg = value;
    /* Flush that word of the mapping; the engine needs nothing more, so
     * the result is not looked at. */
    (void)msync((void*)start, (uintptr_t)reg + sizeof(*reg) - start, MS_SYNC);
}

static uint32_t reg_read(volatile uint8_t* regs, unsigned int offset) { return *(volatile uint32_t*)(regs + offset); }

static void print_flash_status(uint32_t status) {
    static const char* const bit_names[16] = {
        "ready(1)/busy(0)",
        "done",
        "error any",
        "error checkId",
        "error erase",
        "error program",
        "error timeout",
        "error crc",
        "stage started",
        "stage inited",
        "stage checked id",
        "stage erasred",
        "stage upload erase img",
        "stage upload program img",
        "stage verified",
        "stage completed",
    };
    int bit;

    printf("debug : #########################\n");
    for (bit = 15; bit >= 0; bit--) printf("debug : %d %s\n", (int)((status >> bit) & 1), bit_names[15 - bit]);
}

/* The image word at offset: four bytes big-endian, the bytes past the end of
 * an image whose length is not a multiple of 4 taken as 0xFF (erased flash),
 * so nothing is read past the buffer. */
static uint32_t image_word(const uint8_t* image, long length, long offset) {
    uint32_t word = 0;
    int i;

    for (i = 0; i < 4; i++) word = word << 8 | (offset + i < length ? image[offset + i] : 0xFF);
    return word;
}

/* Resets the engine, waits until it is ready and feeds it the image.
 * Returns 0 when every word was taken, -1 when the engine reported an error
 * or did not become ready before the image, else the status of the failing
 * word (with the time-out bit when it stayed busy); a stop signal ends the
 * run after the step under way with -1.  Leaves the engine with the strobe
 * released and held in reset on every path. */
static int program_fpga_flash(volatile uint8_t* regs, const uint8_t* image, long length) {
    long progress = length / 40 * 4;
    uint32_t status = 0;
    long offset;
    int code = 0;
    int i;

    printf("Resetting Module \n");
    reg_write(regs, REG_RESET, 1);
    pause_seconds(1);
    reg_write(regs, REG_RESET, 0);
    pause_seconds(1);

    for (i = 0; !stop_signal;) {
        status = reg_read(regs, REG_STATUS);
        if (status & ST_ERROR_ANY) {
            print_flash_status(status);
            code = -1;
            goto release;
        }
        if (i > READY_WAIT_LIMIT) {
            printf("debug : wait ready timeout . . .\n");
            code = -1;
            goto release;
        }
        i++;
        printf(" waiting status to ready ... %d s.  status = %x\n", i, status);
        pause_seconds(1);
        if ((status & ST_READY_MASK) == ST_READY_MASK) break;
    }

    if (!stop_signal) printf("Ready, Start FPGA Flash ...\n");
    for (offset = 0; offset < length && !stop_signal;) {
        long polls;

        (void)reg_read(regs, REG_STATUS);
        reg_write(regs, REG_DATA, image_word(image, length, offset));
        reg_write(regs, REG_STROBE, 1);
        status = reg_read(regs, REG_STATUS);
        for (polls = 0;; polls++) {
            if (polls > WORD_POLL_LIMIT) {
                printf("debug : wait ready timeout . . .\n");
                code = (int)(status | ST_ERROR_TIMEOUT);
                break;
            }
            status = reg_read(regs, REG_STATUS);
            if (status & ST_ERROR_ANY) {
                code = (int)status;
                break;
            }
            if ((status & ST_READY_MASK) == ST_READY_MASK) break;
        }
        if (code) {
            printf("FPGA programing fail at %ld/%ld\n", offset, length);
            print_flash_status(status);
            printf("debug : Status = %4.4X\n", (unsigned int)code);
            break;
        }
        offset += 4;
        if (progress && offset % progress == 0) printf(" FPGA programing ... %ld/%ld\n", offset, length);
    }

    printf("Status = %4.4X\n", status);
release:
    if (stop_signal) {
        printf("Stopped by signal %d: engine put back in reset\n", (int)stop_signal);
        if (!code) code = -1;
    }
    reg_write(regs, REG_STROBE, 0);
    reg_write(regs, REG_RESET, 1);
    return code;
}

static int fail_errno(const char* what, const char* path) {
    int err = errno;

    if (path)
        printf("Error while opening \"%s\" : %s\n", path, strerror(err));
    else
        printf("%s : %s\n", what, strerror(err));
    return err;
}

/* Reads the whole image.  A FIFO is never waited on and a directory is
 * refused: neither has a length to take.  Returns 0 or the errno value
 * after printing the failure. */
static int read_image(const char* path, uint8_t** image, long* length) {
    struct stat st;
    FILE* fw;
    int err = 0;
    int fd;

    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail_errno(NULL, path);
    if (fstat(fd, &st) < 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
    if (err) {
        close(fd);
        errno = err;
        return fail_errno(NULL, path);
    }
    fw = fdopen(fd, "rb");
    if (!fw) {
        close(fd);
        return fail_errno(NULL, path);
    }
    if (fseek(fw, 0, SEEK_END) < 0 || (*length = ftell(fw)) < 0 || fseek(fw, 0, SEEK_SET) < 0) {
        fclose(fw);
        return fail_errno(NULL, path);
    }
    *image = malloc(*length ? (size_t)*length : 1);
    if (!*image) {
        fclose(fw);
        return fail_errno("Can't Allocate memory", NULL);
    }
    if (fread(*image, 1, (size_t)*length, fw) != (size_t)*length) {
        if (!ferror(fw)) errno = EIO; /* the file shrank under us */
        free(*image);
        fclose(fw);
        return fail_errno(NULL, path);
    }
    printf("%ld bytes read\n", *length);
    fclose(fw);
    return 0;
}

int main(int argc, char** argv) {
    const char* self = getenv("_");
    long page = sysconf(_SC_PAGESIZE);
    long map_offset = ENGINE_BASE & ~(page - 1);
    size_t map_length = (size_t)(ENGINE_BASE % page) + ENGINE_SPAN;
    volatile uint8_t* regs;
    struct stat st;
    uint8_t* image = NULL;
    long length = 0;
    void* map;
    int code;
    int fd;

    /* Line by line, so a log piped to a file survives however the run ends. */
    setvbuf(stdout, NULL, _IOLBF, 0);
    catch_stop_signals();
    printf(" FPGA PROGRAMMNG version %s \n", FPGAFLASH_VERSION);
    printf(" build date : %s %s\n", __DATE__, __TIME__);
    printf("\n");
    if (argc != 3) {
        printf(
            "Usage: %s <resfile> <fwfile>\n"
            "  resfile     PCI resource file eg. /sys/bus/pci/devices/0000:03:00.0/resource0\n"
            "  fwfile      FPGA firmware binary file\n",
            self ? self : argv[0]);
        return 0;
    }

    fd = open(argv[1], O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail_errno(NULL, argv[1]);
    /* Past the end of a file the mapping would fault on the first access
     * instead of failing here. */
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < ENGINE_BASE + REG_RESET + 4) {
        close(fd);
        printf("Error while mmapping the file : %s is %lld bytes, too small for the engine registers\n", argv[1],
               (long long)st.st_size);
        return EINVAL;
    }
    map = mmap(NULL, map_length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, map_offset);
    if (map == MAP_FAILED) {
        int err = errno;

        close(fd);
        errno = err;
        return fail_errno("Error while mmapping the file", NULL);
    }
    regs = (volatile uint8_t*)map + ENGINE_BASE % page;

    code = read_image(argv[2], &image, &length);
    if (code) {
        munmap(map, map_length);
        close(fd);
        return code;
    }
    if (length == 0 || stop_signal) {
        if (stop_signal)
            printf("Stopped by signal %d before programming\n", (int)stop_signal);
        else
            printf("Firmware file \"%s\" is empty\n", argv[2]);
        free(image);
        munmap(map, map_length);
        close(fd);
        return stop_signal ? 128 + stop_signal : 1;
    }

    code = program_fpga_flash(regs, image, length);
    free(image);
    if (munmap(map, map_length) < 0) printf("Error un-mmapping the file\n");
    close(fd);

    if (stop_signal) {
        fflush(stdout);
        return 128 + stop_signal;
    }
    if (code) {
        printf("Program Error : error code %4.4x \n", (unsigned int)code);
        /* The code's low byte alone could read as success (0x0200). */
        return 1;
    }
    printf("Programing is complete\n");
    return 0;
}
