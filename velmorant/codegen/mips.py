"""Decoding of R3000 (MIPS I) instruction words.

Only the instruction set of the console's CPU is accepted: the MIPS I integer
instructions, the coprocessor 0 moves and RFE, and the geometry coprocessor
(coprocessor 2) moves, loads, stores and commands. Everything else - later
MIPS revisions, the floating-point unit, TLB operations, coprocessor branches
- is refused with the address and the word.
"""

from .errors import UnknownInstruction

REG_NAMES = (
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
    "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7",
    "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
)

RA = 31

# Instruction classes.
ALU = "alu"            # register and immediate arithmetic, shifts, LUI
LOAD = "load"          # LB LBU LH LHU LW
LOAD_LR = "load_lr"    # LWL LWR
STORE = "store"        # SB SH SW
STORE_LR = "store_lr"  # SWL SWR
MULDIV = "muldiv"      # MULT MULTU DIV DIVU
HILO = "hilo"          # MFHI MFLO MTHI MTLO
BRANCH = "branch"      # conditional branches, with or without link
JUMP = "jump"          # J JAL
JUMP_REG = "jump_reg"  # JR JALR
SYSCALL = "syscall"
BREAK = "break"
COP0 = "cop0"          # MFC0 MTC0 RFE
COP2 = "cop2"          # MFC2 CFC2 MTC2 CTC2, commands
COP2_MEM = "cop2_mem"  # LWC2 SWC2


class Insn:
    """One decoded instruction at a guest address."""

    __slots__ = ("addr", "word", "op", "cls", "rs", "rt", "rd", "sa",
                 "imm", "target", "code", "link", "in_slot")

    def __init__(self, addr, word, op, cls):
        self.addr = addr
        self.word = word
        self.op = op
        self.cls = cls
        self.rs = (word >> 21) & 31
        self.rt = (word >> 16) & 31
        self.rd = (word >> 11) & 31
        self.sa = (word >> 6) & 31
        self.imm = word & 0xFFFF          # raw 16-bit immediate
        self.target = None                # branch or jump target
        self.code = 0                     # SYSCALL/BREAK code field
        self.link = False                 # writes a return address
        self.in_slot = False              # runs in a transfer's delay slot

    def in_delay_slot(self):
        """The same instruction as it runs in the delay slot of the
        transfer before it: an exception it raises names that transfer."""
        slot = Insn(self.addr, self.word, self.op, self.cls)
        slot.target, slot.code, slot.link, slot.in_slot = self.target, self.code, self.link, True
        return slot

    @property
    def unit(self):
        """The coprocessor an instruction of COPz, LWCz or SWCz goes to."""
        return (self.word >> 26) & 3

    @property
    def simm(self):
        """The immediate sign-extended to a Python int."""
        return self.imm - 0x10000 if self.imm & 0x8000 else self.imm

    @property
    def is_transfer(self):
        """Ends a block after its delay slot."""
        return self.cls in (BRANCH, JUMP, JUMP_REG)

    @property
    def is_load(self):
        """Counts as a load in a block's cost."""
        return self.cls in (LOAD, LOAD_LR) or self.op == "lwc2"

    def writes(self):
        """The general register this instruction writes, or None."""
        op = self.op
        if self.cls == ALU:
            if op in ("addi", "addiu", "slti", "sltiu", "andi", "ori",
                      "xori", "lui"):
                return self.rt
            return self.rd
        if self.cls in (LOAD, LOAD_LR):
            return self.rt
        if op in ("mfhi", "mflo"):
            return self.rd
        if op in ("mfc0", "mfc2", "cfc2"):
            return self.rt
        if op == "jal" or (self.cls == BRANCH and self.link):
            return RA
        if op == "jalr":
            return self.rd
        return None

    def text(self):
        """Assembly text for comments in the generated code."""
        r = REG_NAMES
        op = self.op
        if op == "nop":
            return "nop"
        if op in ("sll", "srl", "sra"):
            return f"{op} {r[self.rd]},{r[self.rt]},{self.sa}"
        if op in ("sllv", "srlv", "srav"):
            return f"{op} {r[self.rd]},{r[self.rt]},{r[self.rs]}"
        if op in ("add", "addu", "sub", "subu", "and", "or", "xor", "nor",
                  "slt", "sltu"):
            return f"{op} {r[self.rd]},{r[self.rs]},{r[self.rt]}"
        if op in ("addi", "addiu", "slti", "sltiu"):
            return f"{op} {r[self.rt]},{r[self.rs]},{self.simm}"
        if op in ("andi", "ori", "xori"):
            return f"{op} {r[self.rt]},{r[self.rs]},0x{self.imm:X}"
        if op == "lui":
            return f"lui {r[self.rt]},0x{self.imm:X}"
        if self.cls in (LOAD, LOAD_LR, STORE, STORE_LR):
            return f"{op} {r[self.rt]},{self.simm}({r[self.rs]})"
        if op in ("lwc2", "swc2"):
            return f"{op} ${self.rt},{self.simm}({r[self.rs]})"
        if op in ("mult", "multu", "div", "divu"):
            return f"{op} {r[self.rs]},{r[self.rt]}"
        if op in ("mfhi", "mflo"):
            return f"{op} {r[self.rd]}"
        if op in ("mthi", "mtlo", "jr"):
            return f"{op} {r[self.rs]}"
        if op == "jalr":
            return f"jalr {r[self.rd]},{r[self.rs]}"
        if op in ("j", "jal"):
            return f"{op} 0x{self.target:08X}"
        if op in ("beq", "bne"):
            return f"{op} {r[self.rs]},{r[self.rt]},0x{self.target:08X}"
        if self.cls == BRANCH:
            return f"{op} {r[self.rs]},0x{self.target:08X}"
        if op in ("syscall", "break"):
            return f"{op} 0x{self.code:X}"
        if op in ("mfc0", "mtc0", "mfc2", "mtc2", "cfc2", "ctc2"):
            return f"{op} {r[self.rt]},${self.rd}"
        if op == "cop2":
            return f"cop2 0x{self.word & 0x1FFFFFF:07X}"
        return op


_SPECIAL = {
    0x00: ("sll", ALU), 0x02: ("srl", ALU), 0x03: ("sra", ALU),
    0x04: ("sllv", ALU), 0x06: ("srlv", ALU), 0x07: ("srav", ALU),
    0x08: ("jr", JUMP_REG), 0x09: ("jalr", JUMP_REG),
    0x0C: ("syscall", SYSCALL), 0x0D: ("break", BREAK),
    0x10: ("mfhi", HILO), 0x11: ("mthi", HILO),
    0x12: ("mflo", HILO), 0x13: ("mtlo", HILO),
    0x18: ("mult", MULDIV), 0x19: ("multu", MULDIV),
    0x1A: ("div", MULDIV), 0x1B: ("divu", MULDIV),
    0x20: ("add", ALU), 0x21: ("addu", ALU), 0x22: ("sub", ALU),
    0x23: ("subu", ALU), 0x24: ("and", ALU), 0x25: ("or", ALU),
    0x26: ("xor", ALU), 0x27: ("nor", ALU),
    0x2A: ("slt", ALU), 0x2B: ("sltu", ALU),
}

_REGIMM = {0x00: "bltz", 0x01: "bgez", 0x10: "bltzal", 0x11: "bgezal"}

_PRIMARY = {
    0x04: ("beq", BRANCH), 0x05: ("bne", BRANCH),
    0x06: ("blez", BRANCH), 0x07: ("bgtz", BRANCH),
    0x08: ("addi", ALU), 0x09: ("addiu", ALU),
    0x0A: ("slti", ALU), 0x0B: ("sltiu", ALU),
    0x0C: ("andi", ALU), 0x0D: ("ori", ALU), 0x0E: ("xori", ALU),
    0x0F: ("lui", ALU),
    0x20: ("lb", LOAD), 0x21: ("lh", LOAD), 0x22: ("lwl", LOAD_LR),
    0x23: ("lw", LOAD), 0x24: ("lbu", LOAD), 0x25: ("lhu", LOAD),
    0x26: ("lwr", LOAD_LR),
    0x28: ("sb", STORE), 0x29: ("sh", STORE), 0x2A: ("swl", STORE_LR),
    0x2B: ("sw", STORE), 0x2E: ("swr", STORE_LR),
    0x32: ("lwc2", COP2_MEM), 0x3A: ("swc2", COP2_MEM),
}


def _branch_target(addr, word):
    offset = word & 0xFFFF
    if offset & 0x8000:
        offset -= 0x10000
    return (addr + 4 + (offset << 2)) & 0xFFFFFFFF


def decode(addr, word):
    """Decodes `word` at guest address `addr`; raises UnknownInstruction."""
    primary = word >> 26
    if primary == 0x00:
        funct = word & 0x3F
        entry = _SPECIAL.get(funct)
        if entry is None:
            raise UnknownInstruction(addr, word)
        op, cls = entry
        if word == 0:
            op = "nop"
        insn = Insn(addr, word, op, cls)
        if cls in (SYSCALL, BREAK):
            insn.code = (word >> 6) & 0xFFFFF
        if op == "jalr":
            insn.link = True
        return insn
    if primary == 0x01:
        op = _REGIMM.get((word >> 16) & 31)
        if op is None:
            raise UnknownInstruction(addr, word)
        insn = Insn(addr, word, op, BRANCH)
        insn.target = _branch_target(addr, word)
        insn.link = op.endswith("al")
        return insn
    if primary in (0x02, 0x03):
        insn = Insn(addr, word, "j" if primary == 0x02 else "jal", JUMP)
        insn.target = ((addr + 4) & 0xF0000000) | ((word & 0x03FFFFFF) << 2)
        insn.link = primary == 0x03
        return insn
    if primary == 0x10:
        return _decode_cop0(addr, word)
    if primary == 0x12:
        return _decode_cop2(addr, word)
    entry = _PRIMARY.get(primary)
    if entry is None:
        raise UnknownInstruction(addr, word)
    op, cls = entry
    insn = Insn(addr, word, op, cls)
    if cls == BRANCH:
        insn.target = _branch_target(addr, word)
    return insn


def _decode_cop0(addr, word):
    fmt = (word >> 21) & 31
    if fmt == 0x00:
        return Insn(addr, word, "mfc0", COP0)
    if fmt == 0x04:
        return Insn(addr, word, "mtc0", COP0)
    if fmt & 0x10 and (word & 0x3F) == 0x10:
        return Insn(addr, word, "rfe", COP0)
    raise UnknownInstruction(
        addr, word, "unsupported coprocessor 0 instruction")


def _decode_cop2(addr, word):
    if word & (1 << 25):
        return Insn(addr, word, "cop2", COP2)
    fmt = (word >> 21) & 31
    op = {0x00: "mfc2", 0x02: "cfc2", 0x04: "mtc2", 0x06: "ctc2"}.get(fmt)
    if op is None:
        raise UnknownInstruction(
            addr, word, "unsupported coprocessor 2 instruction")
    return Insn(addr, word, op, COP2)
