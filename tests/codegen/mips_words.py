"""MIPS I instruction words for the generator's unit tests: register
numbers and encoders on top of the i_type/r_type/j_type helpers of
tests/support, and the import paths of the generator package.

The test modules of this folder import this one first; it puts velmorant/
(for `codegen`) and tests/support/ on sys.path, both found relative to this
file (the source tree is two folders up)."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
for _path in (os.path.join(SOURCE_DIR, "velmorant"), os.path.join(SOURCE_DIR, "tests", "support")):
    if _path not in sys.path:
        sys.path.insert(0, _path)

from velmorant_test_env import i_type, j_type, r_type  # noqa: E402,F401

(ZERO, AT, V0, V1, A0, A1, A2, A3,
 T0, T1, T2, T3, T4, T5, T6, T7,
 S0, S1, S2, S3, S4, S5, S6, S7,
 T8, T9, K0, K1, GP, SP, FP, RA) = range(32)

NOP = 0
JR_RA = r_type(0x08, rs=RA)


def branch(op, rs, rt, at, target):
    """A primary-opcode branch at `at` to `target` (BEQ 4, BNE 5, BLEZ 6, BGTZ 7)."""
    return i_type(op, rs, rt, (target - at - 4) >> 2)


def regimm(kind, rs, at, target):
    """BLTZ 0x00, BGEZ 0x01, BLTZAL 0x10, BGEZAL 0x11 at `at` to `target`."""
    return i_type(0x01, rs, kind, (target - at - 4) >> 2)


def cop(n, fmt, rt=0, rd=0, low=0):
    """A coprocessor-n instruction: the format in bits 25..21, then rt, rd
    and the low eleven bits."""
    return ((0x10 + n) << 26) | (fmt << 21) | (rt << 16) | (rd << 11) | low


def mfc0(rt, rd):
    return cop(0, 0x00, rt, rd)


def mtc0(rt, rd):
    return cop(0, 0x04, rt, rd)


RFE = cop(0, 0x10, low=0x10)


def mfc2(rt, rd):
    return cop(2, 0x00, rt, rd)


def cfc2(rt, rd):
    return cop(2, 0x02, rt, rd)


def mtc2(rt, rd):
    return cop(2, 0x04, rt, rd)


def ctc2(rt, rd):
    return cop(2, 0x06, rt, rd)


def gte_command(command):
    """A geometry coprocessor command (its 25-bit field)."""
    return (0x12 << 26) | (1 << 25) | (command & 0x1FFFFFF)


def syscall(code=0):
    return r_type(0x0C) | (code << 6)


def break_(code=0):
    return r_type(0x0D) | (code << 6)
