#!/usr/bin/env python3
"""Runs a program under a seccomp filter of the kind systemd builds for a unit.

    seccomp_exec.py SYSCALLS FAMILIES -- PROGRAM [ARG...]

SYSCALLS names the system calls allowed, comma-separated; every other one fails with
EPERM (SystemCallFilter= with SystemCallErrorNumber=EPERM). FAMILIES lists the socket address
families socket() may create, as numbers, comma-separated (RestrictAddressFamilies=); others fail
with EAFNOSUPPORT. Besides: calls of another architecture's ABI fail (SystemCallArchitectures=
native), a mapping both writable and executable is refused (MemoryDenyWriteExecute=), and so
is a new namespace (RestrictNamespaces=), clone3 answering ENOSYS so that the C library falls
back to clone, whose flags the filter can see.
"""
import ctypes
import os
import platform
import struct
import subprocess
import sys

ARCHITECTURES = {"x86_64": 0xC000003E, "aarch64": 0xC00000B7}
LD_W_ABS, JEQ_K, JGE_K, JSET_K, AND_K, RET_K = 0x20, 0x15, 0x35, 0x45, 0x54, 0x06
ALLOW, KILL = 0x7FFF0000, 0x80000000
EPERM, ENOSYS, EAFNOSUPPORT = 1, 38, 97
NAMESPACE_FLAGS = 0x7E020080  # CLONE_NEWNS, NEWCGROUP, NEWUTS, NEWIPC, NEWUSER, NEWPID, NEWNET, NEWTIME
PROT_WRITE_EXEC = 0x6


def errno(code):
    return 0x00050000 | code


def op(code, k, jt=0, jf=0):
    return struct.pack("HBBI", code, jt, jf, k)


def syscall_numbers():
    """The native architecture's system call numbers, from the C library's own header."""
    text = subprocess.run(["cc", "-E", "-dM", "-"], input="#include <sys/syscall.h>\n",
                          capture_output=True, text=True, check=True).stdout
    numbers = {}
    for line in text.splitlines():
        words = line.split()
        if len(words) == 3 and words[1].startswith("__NR_") and words[2].isdigit():
            numbers[words[1][5:]] = int(words[2])
    return numbers


def build(allowed, families, numbers, arch):
    prog = [op(LD_W_ABS, 4), op(JEQ_K, arch, 1, 0), op(RET_K, KILL), op(LD_W_ABS, 0)]
    if arch == ARCHITECTURES["x86_64"]:
        prog += [op(JGE_K, 0x40000000, 0, 1), op(RET_K, errno(EPERM))]  # the x32 ABI

    def on_argument(name, index, body):
        # nr == name: load the argument and run body, which returns; otherwise skip both, the
        # number still loaded for the next comparison.
        prog.append(op(JEQ_K, numbers[name], 0, len(body) + 1))
        prog.append(op(LD_W_ABS, 16 + 8 * index))
        prog.extend(body)

    checked = set()
    if "socket" in allowed:
        body = [op(JEQ_K, family, len(families) - i, 0) for i, family in enumerate(families)]
        body += [op(RET_K, errno(EAFNOSUPPORT)), op(RET_K, ALLOW)]
        on_argument("socket", 0, body)
        checked.add("socket")
    for name in ("mmap", "mprotect", "pkey_mprotect"):
        if name in allowed and name in numbers:
            on_argument(name, 2, [op(AND_K, PROT_WRITE_EXEC), op(JEQ_K, PROT_WRITE_EXEC, 0, 1),
                                  op(RET_K, errno(EPERM)), op(RET_K, ALLOW)])
            checked.add(name)
    for name in ("clone", "unshare"):
        if name in allowed and name in numbers:
            on_argument(name, 0, [op(JSET_K, NAMESPACE_FLAGS, 0, 1), op(RET_K, errno(EPERM)),
                                  op(RET_K, ALLOW)])
            checked.add(name)
    for name, answer in (("clone3", ENOSYS), ("setns", EPERM)):
        if name in numbers:
            prog += [op(JEQ_K, numbers[name], 0, 1), op(RET_K, errno(answer))]
            checked.add(name)
    for name in sorted(allowed - checked):
        if name in numbers:
            prog += [op(JEQ_K, numbers[name], 0, 1), op(RET_K, ALLOW)]
    prog.append(op(RET_K, errno(EPERM)))
    return prog


def main():
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit(__doc__)
    allowed = set(name for name in sys.argv[1].split(",") if name)
    families = [int(f) for f in sys.argv[2].split(",") if f]
    arch = ARCHITECTURES.get(platform.machine())
    if arch is None:
        sys.exit("seccomp_exec: no filter for the architecture " + platform.machine())
    prog = build(allowed, families, syscall_numbers(), arch)
    if len(prog) > 4096:
        sys.exit("seccomp_exec: the filter is too long")

    class SockFprog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]

    libc = ctypes.CDLL(None, use_errno=True)
    fprog = SockFprog(len(prog), b"".join(prog))
    PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
    if libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0:
        sys.exit("seccomp_exec: PR_SET_NO_NEW_PRIVS: " + os.strerror(ctypes.get_errno()))
    if libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(fprog), 0, 0) != 0:
        sys.exit("seccomp_exec: PR_SET_SECCOMP: " + os.strerror(ctypes.get_errno()))
    os.execvp(sys.argv[4], sys.argv[4:])


main()
