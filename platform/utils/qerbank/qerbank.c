/*
 * qerbank: 32-bit register access to the board FPGA at 0000:05:00.0 for
 * Python scripts.  hw_init maps the first 512 KiB of the FPGA's first PCI
 * resource; hw_io reads or writes one register of it; hw_release undoes
 * hw_init.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#define FPGA_RESOURCE "/sys/devices/pci0000:00/0000:00:03.0/0000:05:00.0/resource0"
#define FPGA_MAP_LENGTH 0x80000
/* Data argument left out: hw_io reads. */
#define HW_IO_NO_DATA 0x1FFFFFFFFUL

/* One mapping per process. */
static int fpga_fd = -1;
static void* fpga_base; /* NULL before hw_init, MAP_FAILED after a failed map */

static int fpga_mapped(void) { return fpga_base != NULL && fpga_base != MAP_FAILED; }

static PyObject* hw_init(PyObject* self, PyObject* unused) {
    (void)self;
    (void)unused;
    if (fpga_mapped()) Py_RETURN_TRUE;
    /* A file left open by an earlier failed mapping. */
    if (fpga_fd >= 0) close(fpga_fd);

    fpga_fd = open(FPGA_RESOURCE, O_RDWR | O_SYNC | O_CLOEXEC);
    if (fpga_fd < 0) Py_RETURN_FALSE;
    fpga_base = mmap(NULL, FPGA_MAP_LENGTH, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fpga_fd, 0);
    if (fpga_base == MAP_FAILED) {
        int err = errno;

        perror("map_failed");
        fprintf(stderr, "%d %s\\n", err, strerror(err));
        fflush(stderr);
        Py_RETURN_FALSE;
    }
    Py_RETURN_TRUE;
}

static PyObject* hw_release(PyObject* self, PyObject* unused) {
    (void)self;
    (void)unused;
    if (!fpga_mapped()) Py_RETURN_FALSE;
    if (munmap(fpga_base, FPGA_MAP_LENGTH) < 0) Py_RETURN_FALSE;
    fpga_base = NULL;
    close(fpga_fd);
    fpga_fd = -1;
    Py_RETURN_TRUE;
}

/* Argument converters: a non-integer is a TypeError. An offset that is
 * negative or too wide is an OverflowError, so it is never silently cut to
 * another register; data is taken modulo 2^64 like any unsigned long
 * argument, and its low 32 bits are written (-1 writes 0xffffffff). */
static int to_offset(PyObject* arg, void* out) {
    unsigned long v = PyLong_AsUnsignedLong(arg);

    if (v == (unsigned long)-1 && PyErr_Occurred()) return 0;
    if (v > UINT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "offset does not fit in 32 bits");
        return 0;
    }
    *(uint32_t*)out = (uint32_t)v;
    return 1;
}

static int to_data(PyObject* arg, void* out) {
    unsigned long v;

    if (!PyLong_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "integer argument expected, got %.200s", Py_TYPE(arg)->tp_name);
        return 0;
    }
    v = PyLong_AsUnsignedLongMask(arg);

    if (v == (unsigned long)-1 && PyErr_Occurred()) return 0;
    *(unsigned long*)out = v;
    return 1;
}

static PyObject* hw_io(PyObject* self, PyObject* args) {
    volatile uint32_t* reg;
    unsigned long data = HW_IO_NO_DATA;
    uint32_t offset;

    (void)self;
    if (!PyArg_ParseTuple(args, "O&|O&:hw_io", to_offset, &offset, to_data, &data)) return NULL;
    if (!fpga_mapped()) {
        PyErr_SetString(PyExc_RuntimeError, "FPGA not mapped: call hw_init() first");
        return NULL;
    }
    if (offset % 4 || offset > FPGA_MAP_LENGTH - 4) {
        PyErr_Format(PyExc_ValueError, "offset 0x%x is not a register offset (a multiple of 4 below 0x%x)", offset,
                     FPGA_MAP_LENGTH);
        return NULL;
    }
    reg = (volatile uint32_t*)((uint8_t*)fpga_base + offset);
    if (data == HW_IO_NO_DATA) return PyLong_FromUnsignedLong(*reg);
    *reg = (uint32_t)data;
    Py_RETURN_NONE;
}

static PyMethodDef qerbank_methods[] = {
    {"hw_init", hw_init, METH_NOARGS, "Initialize resources for accessing FPGA"},
    {"hw_release", hw_release, METH_NOARGS, "Release resources for accessing FPGA"},
    {"hw_io", hw_io, METH_VARARGS, "Access FPGA"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef qerbank_module = {
    PyModuleDef_HEAD_INIT,
    "qerbank",
    "1. hw_init():\n"
    "   return value: True/False\n"
    "2. hw_release():\n"
    "   return value: True/False\n"
    "3. hw_io(offset,[data])\n"
    "   return value:\n"
    "     In reading operation: data which is read from FPGA\n"
    "     In writing operation: None\n",
    -1,
    qerbank_methods,
    NULL,
    NULL,
    NULL,
    NULL,
};

PyMODINIT_FUNC PyInit_qerbank(void) { return PyModule_Create2(&qerbank_module, 1013); }
