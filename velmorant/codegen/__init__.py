"""Translation of R3000 (MIPS I) program images into C for the runtime."""
